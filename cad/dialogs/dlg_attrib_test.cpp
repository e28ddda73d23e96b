#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "commands/tool_dialogs.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "db/ent_line.h"
#include "dialogs/dlg_attrib.h"
#include "dialogs/dlg_blocks.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_test_script.h"
#include "editor/display_generators_a.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

using dlg_test::Field;
using dlg_test::g_steps;
std::vector<int> g_forms;

int ScriptedForms(CadHwnd window, CadDlgForm* form) {
  g_forms.push_back(form->id);
  return dlg_test::Scripted(window, form);
}

using dlg_test::Type;

std::string Utf8(const std::u16string& s) { return vdU16ToAnsi(s); }

// A block "tree" with two attribute definitions and one reference carrying them.
struct AttribDrawing : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    g_forms.clear();
    vdSetDialogProvider(ScriptedForms);
    for (int i = 0; i < kVdAttSyncCount; ++i) vdAttSyncFlag(i) = false;
    CLayer* layer = ed.d.GetCurLayer();
    block = ed.d.AddBlockNamed("tree", MPOINT{0, 0, 0});
    const char* tags[2] = {"SPECIES", "HEIGHT"};
    for (int i = 0; i < 2; ++i) {
      defs[i] = layer->NewAttribDef(ed.d.NextEntityID());
      defs[i]->PutTag(tags[i], 0);
      defs[i]->PutHeight(1);
      block->AddEntity(defs[i]);
    }
    vdInsertParams p;
    p.block_id = block->GetID();
    ins = ed.d.AddInsBlock(p);
    if (ins->Attribs().IsEmpty())
      for (CEntAttrib* def : defs) ins->AddAttrib(def->GetID(), def);
  }
  void TearDown() override { vdSetDialogProvider(nullptr); }
  CEntAttrib* Attrib(const char* tag) {
    for (CEntAttrib* a : ins->GetAttribsSorted())
      if (Utf8(a->TagW()) == tag) return a;
    return nullptr;
  }
  vdTestEditor ed;
  CBlock* block = nullptr;
  CEntAttrib* defs[2] = {};
  CEntInsBlock* ins = nullptr;
};

}  // namespace

TEST_F(AttribDrawing, EditorKeepsTheAttributeLeftWhenCancelledAndReadsNumbersInDegrees) {
  g_steps = {
      [](CadDlgForm& f) {
        // Sorted by tag: HEIGHT first.
        EXPECT_EQ(Field(f, 105)->value, 0);
        EXPECT_STREQ(Field(f, 109)->text, "HEIGHT");
        EXPECT_TRUE(Field(f, 109)->flags & CAD_DLG_READONLY);
        EXPECT_EQ(Field(f, kVdDlgPageField)->value, 0) << "the text options tab at load";
        Type(f, 111, "12 m");
        Type(f, 120, "90");
        Type(f, 118, "not a number");
        Type(f, 124, "15 deg");  // the number the text starts with
        Type(f, 122, "0,8");     // a comma as the decimal mark
        Field(f, kVdDlgPageField)->value = 1;
        return kVdDlgPageField;  // the properties tab: what was typed is kept
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(Field(f, 111)->text, "12 m") << "the value stays on every tab";
        for (int i = 0; i < f.field_count; ++i) EXPECT_NE(f.fields[i].id, 118) << "the other tab's fields are hidden";
        Field(f, 137)->value = 5;
        Field(f, 105)->value = 1;
        return 105;  // another attribute chosen in the list
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(Field(f, 109)->text, "SPECIES");
        Type(f, 111, "oak");
        return kVdDlgCancel;
      },
  };
  EXPECT_EQ(vdDlgAttEdit(&ed.d, ed.wnd, ins), kVdDlgCancel);
  CEntAttrib* height = Attrib("HEIGHT");
  EXPECT_EQ(Utf8(height->ValueW()), "12 m");
  EXPECT_NEAR(height->m_tp.rotation, 1.5707963, 1e-6);
  EXPECT_DOUBLE_EQ(height->m_tp.height, 1);  // a number that does not read is left as it was
  EXPECT_NEAR(height->m_tp.oblique, 15 * kVdDegToRad, 1e-12);
  EXPECT_DOUBLE_EQ(height->m_tp.width, 0.8);
  EXPECT_EQ(height->m_color, 5);
  EXPECT_EQ(Utf8(Attrib("SPECIES")->ValueW()), "");  // the edit on screen is dropped
  // The next opening starts on the tab chosen last.
  g_steps = {[](CadDlgForm& f) {
    EXPECT_EQ(Field(f, kVdDlgPageField)->value, 1);
    EXPECT_EQ(Field(f, 137)->kind, CAD_DLG_COLOR);
    return kVdDlgCancel;
  }};
  vdDlgAttEdit(&ed.d, ed.wnd, ins);
  EXPECT_TRUE(g_steps.empty());

  // A reference without attributes is refused before any form.
  vdInsertParams p;
  p.block_id = ed.d.AddBlockNamed("bare", MPOINT{0, 0, 0})->GetID();
  CEntInsBlock* bare = ed.d.AddInsBlock(p);
  g_forms.clear();
  EXPECT_EQ(vdDlgAttEdit(&ed.d, ed.wnd, bare), 0);
  EXPECT_TRUE(g_forms.empty());
}

TEST_F(AttribDrawing, ManagerStoresTagsUpperCaseDropsVerifyAndSynchronisesChosenProperties) {
  defs[0]->PutMode(4 | 1);  // verify and invisible
  g_steps = {
      [](CadDlgForm& f) {
        EXPECT_STREQ(Field(f, 173)->text, "SPECIES");
        EXPECT_EQ(Field(f, 179)->value, 1);
        Type(f, 173, "tree kind");
        Field(f, 164)->value = 2;
        Field(f, kVdDlgPageField)->value = 1;
        return kVdDlgPageField;  // the text options
      },
      [](CadDlgForm& f) {
        EXPECT_EQ(Field(f, 164)->value, 2) << "the display mode is shown on every tab";
        Type(f, 118, "2.5");
        return 165;  // synchronise
      },
      [](CadDlgForm& f) {
        EXPECT_EQ(f.id, kVdDlgAttSync);
        // Its bottom edge 24 pixels below the mouse pointer.
        EXPECT_EQ(f.x, CAD_DLG_ABOVE_POINTER);
        EXPECT_EQ(f.y, 24);
        f.x = 400, f.y = 300;  // moved by the user
        return 120;  // select all: stored at once
      },
      [](CadDlgForm& f) {
        EXPECT_EQ(Field(f, 104)->value, 1);
        EXPECT_EQ(f.x, 400) << "asked again where it was left";
        return kVdDlgCancel;
      },
      [](CadDlgForm&) { return 165; },
      [](CadDlgForm& f) {
        EXPECT_EQ(f.x, CAD_DLG_ABOVE_POINTER) << "at the pointer at every opening";
        for (int i = 0; i < f.field_count; ++i)
          if (f.fields[i].kind == CAD_DLG_CHECK) f.fields[i].value = 0;
        Field(f, 104)->value = 1;  // tag
        Field(f, 109)->value = 1;  // height
        return kVdDlgOk;
      },
      [](CadDlgForm&) { return kVdDlgOk; },
  };
  EXPECT_EQ(vdDlgAttMan(&ed.d, ed.wnd, nullptr), kVdDlgOk);
  EXPECT_EQ(Utf8(defs[0]->TagW()), "TREE_KIND");
  EXPECT_EQ(defs[0]->m_mode, 1);  // verify dropped
  EXPECT_EQ(vdGetAttribMode(&ed.d), 2);
  EXPECT_TRUE(vdAttSyncFlag(0));
  EXPECT_FALSE(vdAttSyncFlag(4));  // the second options dialog kept only tag and height
  // The reference's attribute of that definition took the tag and the height only.
  CEntAttrib* synced = Attrib("TREE_KIND");
  ASSERT_NE(synced, nullptr);
  EXPECT_DOUBLE_EQ(synced->m_tp.height, 2.5);
  EXPECT_EQ(synced->m_mode, 0);
  EXPECT_EQ(Attrib("HEIGHT")->m_tp.height, 1);
  EXPECT_TRUE(ed.d.modified);

  // A drawing without definitions: a warning and no form.
  vdTestEditor empty;
  g_forms.clear();
  EXPECT_EQ(vdDlgAttMan(&empty.d, empty.wnd, nullptr), 0);
  EXPECT_TRUE(g_forms.empty());
}

// The host's texts land on the controls they name: the list, tag and value
// labels and the pick button of the editor, and the same list, the pick button
// and the display mode of the manager. Without a reference the editor opens
// nothing and says nothing.
// The mode boxes are on the first tab only; a definition left from another tab
// loses its verify bit all the same.
TEST_F(AttribDrawing, ManagerDropsVerifyFromEveryTab) {
  CEntAttrib* shown = defs[0];
  for (int tab : {1, 2}) {
    SCOPED_TRACE(tab);
    g_steps = {[tab](CadDlgForm& f) {
                 Field(f, kVdDlgPageField)->value = tab;
                 return kVdDlgPageField;
               },
               [shown](CadDlgForm& f) {
                 EXPECT_FALSE(dlg_test::Has(f, 179));
                 shown->PutMode(4 | 1);  // verify and invisible, set while the tab is shown
                 return kVdDlgOk;
               }};
    EXPECT_EQ(vdDlgAttMan(&ed.d, ed.wnd, nullptr), kVdDlgOk);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(shown->m_mode, 1);
  }
}

TEST_F(AttribDrawing, EditorAndManagerTakeTheirLabelsFromTheHostsTexts) {
  const struct {
    int text;
    const char* value;
  } texts[] = {{6216, "LIST"}, {6218, "TAG"}, {6221, "VALUE"}, {6268, "PICK"}, {6282, "SHOWN"}};
  for (const auto& t : texts) vdSetHostString(t.text, t.value);
  std::vector<std::string> editor, manager;
  auto labels = [](CadDlgForm& f, std::initializer_list<int> ids) {
    std::vector<std::string> out;
    for (int id : ids) out.push_back(Field(f, id) && Field(f, id)->label ? Field(f, id)->label : "-");
    return out;
  };
  g_steps = {[&](CadDlgForm& f) {
               editor = labels(f, {105, 109, 111, 103});
               return kVdDlgCancel;
             },
             [&](CadDlgForm& f) {
               manager = labels(f, {105, 103, 164});
               return kVdDlgCancel;
             }};
  vdAskAttEdit(&ed.d, ed.wnd, ins);
  vdAskAttMan(&ed.d, ed.wnd, ins);
  for (const auto& t : texts) vdSetHostString(t.text, nullptr);
  EXPECT_EQ(editor, (std::vector<std::string>{"LIST", "TAG", "VALUE", "PICK"}));
  EXPECT_EQ(manager, (std::vector<std::string>{"LIST", "PICK", "SHOWN"}));

  static int s_boxes = 0;
  s_boxes = 0;
  HostProvider host;
  host.message_box = [](CadHwnd, const char*, const char*, uint32_t) { return ++s_boxes, int(kIdOk); };
  vdSetHostProvider(host);
  g_forms.clear();
  EXPECT_EQ(vdDlgAttEdit(&ed.d, ed.wnd, nullptr), 0);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(s_boxes, 0);
  EXPECT_TRUE(g_forms.empty());
}

TEST_F(AttribDrawing, DefinitionTemplateIsCopiedBackOnlyForItsCodes) {
  CEntAttrib tmpl(0, 1);
  tmpl.PutTag("OLD", 0);
  tmpl.PutHeight(1);
  struct Case {
    int answer;
    bool taken;
  } cases[] = {{kVdDlgCancel, false}, {kVdDlgClosed, false}, {122, true}, {kVdDlgOk, true}};
  for (const Case& c : cases) {
    tmpl.PutTag("OLD", 0);
    ed.d.modified = 0;
    g_steps = {[&](CadDlgForm& f) {
      EXPECT_STREQ(Field(f, 107)->text, "OLD");
      Type(f, 107, "new tag");
      Type(f, 123, "10");
      Type(f, 137, "3");
      Field(f, 102)->value = 1;
      return c.answer;
    }};
    EXPECT_EQ(vdDlgAttdef(&ed.d, ed.wnd, &tmpl), c.answer);
    EXPECT_EQ(Utf8(tmpl.TagW()), c.taken ? "NEW_TAG" : "OLD") << c.answer;
    EXPECT_EQ(ed.d.modified != 0, c.taken) << c.answer;
    if (c.taken) {
      EXPECT_DOUBLE_EQ(tmpl.m_alignPt.x, 10);
      EXPECT_DOUBLE_EQ(tmpl.m_tp.height, 3);
      EXPECT_EQ(tmpl.m_mode, 1);
    }
  }
}

// The template keeps a tag longer than the manager's field (63 characters)
// whole, upper-cased with its blanks as underscores, and its accented letters.
TEST_F(AttribDrawing, DefinitionTemplateKeepsLongTags) {
  CEntAttrib tmpl(0, 1);
  tmpl.PutHeight(1);
  const std::string typed = "parcelle numéro " + std::string(90, 'x');
  g_steps = {[&](CadDlgForm& f) {
    Type(f, 107, typed.c_str());
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgAttdef(&ed.d, ed.wnd, &tmpl), kVdDlgOk);
  EXPECT_EQ(Utf8(tmpl.TagW()), "PARCELLE_NUMÉRO_" + std::string(90, 'X'));
}

// The help button of each attribute dialog carries the host's text and does
// nothing: the dialog stays open with what was typed, and closes only with the
// answer that follows.
TEST_F(AttribDrawing, HelpButtonsLeaveTheDialogOpenWithWhatWasTyped) {
  vdSetHostString(3003, "Aide");
  // The manager opens on the tab chosen last: its first tab, with the tag.
  g_steps = {[](CadDlgForm& f) {
    Field(f, kVdDlgPageField)->value = 0;
    return kVdDlgPageField;
  }};
  vdDlgAttMan(&ed.d, ed.wnd, ins);
  CEntAttrib tmpl(0, 1);
  tmpl.PutTag("OLD", 0);
  struct Case {
    const char* dialog;
    int typed_field;
    std::function<int()> open;
    std::function<std::string()> stored;
    const char* after_ok;
  } cases[] = {
      {"editor", 111, [&] { return vdDlgAttEdit(&ed.d, ed.wnd, ins); },
       [&] { return Utf8(Attrib("HEIGHT")->ValueW()); }, "typed"},
      {"manager", 173, [&] { return vdDlgAttMan(&ed.d, ed.wnd, ins); },
       [&] { return Utf8(defs[0]->TagW()); }, "TYPED"},
      {"definition", 107, [&] { return vdDlgAttdef(&ed.d, ed.wnd, &tmpl); }, [&] { return Utf8(tmpl.TagW()); },
       "TYPED"},
  };
  for (const Case& c : cases) {
    const std::string before = c.stored();
    for (const int last : {kVdDlgCancel, kVdDlgOk}) {
      g_forms.clear();
      g_steps = {
          [&](CadDlgForm& f) {
            EXPECT_EQ(Field(f, 9)->kind, CAD_DLG_BUTTON) << c.dialog;
            EXPECT_STREQ(Field(f, 9)->label, "Aide") << c.dialog;
            Type(f, c.typed_field, "typed");
            return 9;
          },
          [&](CadDlgForm& f) {
            EXPECT_STREQ(Field(f, c.typed_field)->text, "typed") << c.dialog << ": the typed text is still there";
            return last;
          },
      };
      EXPECT_EQ(c.open(), last) << c.dialog;
      EXPECT_TRUE(g_steps.empty()) << c.dialog;
      EXPECT_EQ(g_forms.size(), 2u) << c.dialog;
      EXPECT_EQ(c.stored(), last == kVdDlgOk ? std::string(c.after_ok) : before) << c.dialog;
    }
  }
  vdSetHostString(3003, nullptr);
}

// A form's text field holds 255 bytes: a longer value (read from a drawing, in
// accented letters) left as shown is kept whole by OK, and an edit replaces it.
TEST_F(AttribDrawing, TextsLongerThanTheirFieldsSurviveOkUnlessEdited) {
  std::string long_value;
  for (int i = 0; i < 300; ++i) long_value += "é";  // 600 bytes
  CEntAttrib* species = Attrib("SPECIES");
  ASSERT_NE(species, nullptr);
  species->PutValue(long_value.c_str(), 0);
  ASSERT_EQ(Utf8(species->ValueW()), long_value);
  g_steps = {[](CadDlgForm& f) {
               Field(f, 105)->value = 1;  // SPECIES
               return 105;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 109)->text, "SPECIES");
               EXPECT_LE(std::strlen(Field(f, 111)->text), 255u);
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgAttEdit(&ed.d, ed.wnd, ins), kVdDlgOk);
  EXPECT_EQ(Utf8(species->ValueW()), long_value);
  g_steps = {[](CadDlgForm& f) {
               Field(f, 105)->value = 1;
               return 105;
             },
             [](CadDlgForm& f) {
               Type(f, 111, "oak");
               return kVdDlgOk;
             }};
  vdDlgAttEdit(&ed.d, ed.wnd, ins);
  EXPECT_EQ(Utf8(species->ValueW()), "oak");

  CEntAttrib tmpl(0, 1);
  tmpl.PutTag("NOTE", 0);
  tmpl.PutHeight(1);
  tmpl.PutDefValue(long_value.c_str(), 0);
  g_steps = {[](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgAttdef(&ed.d, ed.wnd, &tmpl), kVdDlgOk);
  EXPECT_EQ(Utf8(tmpl.DefValueW()), long_value);
  EXPECT_EQ(Utf8(tmpl.TagW()), "NOTE");
}

// ---- block dialogs (the same drawing: block "tree" with one reference)

TEST_F(AttribDrawing, MakeBlockChecksTheNameAgainstTheSelection) {
  CEntLine* line = ed.d.AddLine({2, 3, 0}, {8, 9, 0});
  struct Case {
    bool with_selection;
    const char* name;
    std::vector<int> forms;  // the forms asked before the end
    int result;
  } cases[] = {
      {true, "", {kVdDlgCreBlock, kVdDlgCreBlock}, kVdDlgCancel},        // empty name: warned, asked again
      {true, "bush", {kVdDlgCreBlock}, kVdDlgOk},                       // a new name with objects
      {true, "TREE", {kVdDlgCreBlock, kVdDlgCreBlock}, kVdDlgCancel},    // redefining: the question says no
      {false, "rock", {kVdDlgCreBlock, kVdDlgCreBlock}, kVdDlgCancel},   // no objects, no such block
      {false, "Tree", {kVdDlgCreBlock}, kVdDlgOk},                      // no objects: the description only
  };
  for (const Case& c : cases) {
    vdSelClear(&ed.d, 0);
    if (c.with_selection) vdSelectEntity(&ed.d, line, 1);
    vdBlockParams params;
    g_forms.clear();
    g_steps = {[&](CadDlgForm& f) {
      Type(f, 101, c.name);
      Type(f, 112, "a shrub");
      return kVdDlgOk;
    }};
    EXPECT_EQ(vdDlgCreBlock(&ed.d, ed.wnd, &params), c.result) << c.name;
    EXPECT_EQ(g_forms, c.forms) << c.name;
    if (c.with_selection && c.result == kVdDlgOk) {
      // The base point starts at the selection's top left corner.
      EXPECT_DOUBLE_EQ(params.base.x, 2);
      EXPECT_DOUBLE_EQ(params.base.y, 9);
    }
  }
  EXPECT_STREQ(block->m_descr, "a shrub");
}

TEST_F(AttribDrawing, ASelectedReferenceToTheBlockOrToAMissingBlockKeepsItFromBeingRedefined) {
  vdSelClear(&ed.d, 0);
  EXPECT_FALSE(vdSelectionRefersToBlock(&ed.d, "tree"));
  vdSelectEntity(&ed.d, ins, 1);
  EXPECT_TRUE(vdSelectionRefersToBlock(&ed.d, "TREE"));
  EXPECT_FALSE(vdSelectionRefersToBlock(&ed.d, "bush"));
  // A reference whose block is gone: counted as referring, whatever the name.
  const int32_t kept = ins->m_blockId;
  ins->m_blockId = 987654;
  EXPECT_TRUE(vdSelectionRefersToBlock(&ed.d, "bush"));
  ins->m_blockId = kept;
  vdSelClear(&ed.d, 0);
}

TEST_F(AttribDrawing, BlockManagerRenamesDeletesAndStartsTheInsertTool) {
  CBlock* spare = ed.d.AddBlockNamed("spare", MPOINT{0, 0, 0});
  auto row_of = [](CadDlgForm& f, const char* name) {
    CadDlgField* list = Field(f, 103);
    for (int i = 0; i < list->item_count; ++i)
      if (std::strncmp(list->items[i], name, std::strlen(name)) == 0) return i;
    return -1;
  };
  g_steps = {
      [&](CadDlgForm& f) {
        Field(f, 103)->value = row_of(f, "spare");
        return 103;
      },
      [](CadDlgForm&) { return 112; },  // rename
      [](CadDlgForm& f) {
        Type(f, 102, "TREE");  // in use (case ignored): warned and asked again
        return kVdDlgOk;
      },
      [](CadDlgForm& f) {
        Type(f, 102, "stone");
        return kVdDlgOk;
      },
      [&](CadDlgForm& f) {
        EXPECT_GE(row_of(f, "stone"), 0);
        return 115;  // delete: the block has no references
      },
      [](CadDlgForm& f) {
        EXPECT_EQ(f.id, kVdDlgBlockDelete);
        return kVdDlgOk;
      },
      [&](CadDlgForm& f) {
        EXPECT_LT(row_of(f, "stone"), 0);
        Field(f, 103)->value = row_of(f, "tree");
        return 103;
      },
      [](CadDlgForm&) { return 116; },  // insert
  };
  // The name-in-use warning carries the rename dialog's title as its caption.
  static std::vector<std::string> s_captions;
  s_captions.clear();
  HostProvider host;
  host.message_box = [](CadHwnd, const char*, const char* caption, uint32_t) {
    s_captions.push_back(caption ? caption : "");
    return int(kIdOk);
  };
  vdSetHostProvider(host);
  vdSetHostString(27476, "Rename the block");
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 811), 1);
  vdSetHostString(27476, nullptr);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(s_captions, std::vector<std::string>{"Rename the block"});
  EXPECT_TRUE(g_steps.empty());
  EXPECT_STREQ(spare->GetName(), "stone");
  EXPECT_TRUE(spare->IsDeleted());
  EXPECT_EQ(ed.d.insert_params.block_id, block->GetID());
  EXPECT_EQ(g_forms.back(), int(kVdDlgInsBlock));  // the insert tool started with its dialog
}

// Redefine starts the make-block tool: on the chosen block's name and base
// point, or from the drawing's own row on the record as it stands.
TEST_F(AttribDrawing, BlockManagerRedefineStartsTheMakeBlockTool) {
  block->m_base = MPOINT{4, 5, 6};
  struct Case {
    const char* row;  // nullptr: the drawing's own row
    const char* name;
    const char* x;  // the base point's x the dialog shows
  } cases[] = {{"tree", "tree", "4.0000"}, {nullptr, "hedge", "0.0000"}};
  for (const Case& c : cases) {
    vdInitBlockParams(&ed.d.block_params);
    vdStrCopyN(ed.d.block_params.name, "hedge", sizeof ed.d.block_params.name - 1);
    std::string seen, x;
    g_forms.clear();
    g_steps = {[&](CadDlgForm& f) {
                 CadDlgField* list = Field(f, 103);
                 list->value = 0;
                 for (int i = 0; c.row && i < list->item_count; ++i)
                   if (std::strncmp(list->items[i], c.row, std::strlen(c.row)) == 0) list->value = i;
                 return 103;
               },
               [](CadDlgForm&) { return 113; },
               [&](CadDlgForm& f) {
                 seen = Field(f, 101)->text;
                 x = Field(f, 103)->text;
                 return kVdDlgCancel;
               }};
    EXPECT_EQ(vdDlgBlocks(&ed.d, ed.wnd, false), 1) << c.name;
    EXPECT_TRUE(g_steps.empty()) << c.name;
    EXPECT_EQ(g_forms.back(), int(kVdDlgCreBlock)) << c.name;
    EXPECT_EQ(seen, c.name);
    EXPECT_EQ(x, c.x) << c.name;
  }
}

// A block record keeps the first 126 bytes of a name: a longer name is in use
// when its kept part is, in the rename and in make block alike.
TEST_F(AttribDrawing, ANameLongerThanARecordKeepsIsInUseWhenItsKeptPartIs) {
  CBlock* full = ed.d.AddBlockNamed(std::string(126, 'y').c_str(), MPOINT{0, 0, 0});
  ASSERT_EQ(std::string(full->GetName()), std::string(126, 'y'));
  static std::vector<std::string> s_warnings;
  s_warnings.clear();
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    s_warnings.push_back(text ? text : "");
    return int(kIdOk);
  };
  vdSetHostProvider(host);
  const std::string typed(200, 'y');
  g_steps = {[&](CadDlgForm& f) {
               CadDlgField* list = Field(f, 103);
               for (int i = 0; i < list->item_count; ++i)
                 if (std::strncmp(list->items[i], "tree", 4) == 0) list->value = i;
               return 103;
             },
             [](CadDlgForm&) { return 112; },
             [&](CadDlgForm& f) {
               Type(f, 102, typed.c_str());
               return kVdDlgOk;
             },
             [](CadDlgForm&) { return kVdDlgCancel; },  // the input again after the warning
             [](CadDlgForm&) { return kVdDlgCancel; }};
  vdDlgBlocks(&ed.d, ed.wnd, false);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_STREQ(block->GetName(), "tree");
  EXPECT_EQ(s_warnings.size(), 1u);

  // Make block without a selection: the long name names the block of its kept part.
  vdSelClear(&ed.d, 0);
  vdBlockParams params;
  g_forms.clear();
  g_steps = {[&](CadDlgForm& f) {
    Type(f, 101, std::string(127, 'y').c_str());
    Type(f, 112, "kept part");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgCreBlock(&ed.d, ed.wnd, &params), kVdDlgOk);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(g_forms, std::vector<int>{kVdDlgCreBlock});
  EXPECT_STREQ(full->m_descr, "kept part");
  EXPECT_EQ(params.block_id, full->GetID());
}

// The pixels of a picture field that differ from its first pixel (the background).
int DrawnPixels(CadDlgForm& f, int id) {
  CadDlgField* p = Field(f, id);
  if (!p->pixels || p->width < 1 || p->height < 1) return -1;
  int n = 0;
  for (int i = 0; i < p->width * p->height; ++i) n += p->pixels[i] != p->pixels[0];
  return n;
}

// Where the drawn pixels of a picture lie: left, top, right, bottom.
std::vector<int> DrawnBox(CadDlgForm& f, int id) {
  CadDlgField* p = Field(f, id);
  std::vector<int> box{p->width, p->height, -1, -1};
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x)
      if (p->pixels[y * p->width + x] != p->pixels[0])
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

// The drawing's own row counts every object of the layers' lists, erased ones
// included; a block's row counts its members.
TEST_F(AttribDrawing, BlockManagerCountsTheDrawingsObjectsAndTheBlocksMembers) {
  ed.d.AddLine({0, 0, 0}, {1, 0, 0});
  ed.d.AddLine({0, 0, 0}, {0, 1, 0})->Erase();
  uint32_t objects = 0;
  for (CTableRec* r = ed.d.layers()->First(); r; r = CTable::Next(r))
    objects += static_cast<CLayer*>(r)->Entities().GetCount();
  ASSERT_EQ(objects, ed.d.CountValidEntities() + 1);
  std::string drawing_row, tree_row;
  g_steps = {
      [&](CadDlgForm& f) {
        drawing_row = Field(f, 107)->label;
        Field(f, 103)->value = 1;  // the block "tree"
        return 103;
      },
      [&](CadDlgForm& f) {
        tree_row = Field(f, 107)->label;
        return kVdDlgCancel;
      },
  };
  vdDlgBlocks(&ed.d, ed.wnd, false);
  EXPECT_TRUE(g_steps.empty());
  const std::string prefix = vdDlgLabel(3125, "Objects: ");
  EXPECT_EQ(drawing_row, prefix + std::to_string(objects));
  EXPECT_EQ(tree_row, prefix + "2");
}

TEST_F(AttribDrawing, BlockManagerPreviewsTheSelectedBlockWithItsBasePoint) {
  // A horizontal member left of the base point: the preview is wide and low.
  block->AddEntity(ed.d.AddLine({-40, 0, 0}, {-10, 0, 0}));
  CBlock* empty = ed.d.AddBlockNamed("empty", MPOINT{0, 0, 0});
  (void)empty;
  const bool shown = vdBlockShowBasePoint();
  vdBlockShowBasePoint() = false;
  auto row_of = [](CadDlgForm& f, const char* name) {
    CadDlgField* list = Field(f, 103);
    for (int i = 0; i < list->item_count; ++i)
      if (std::strncmp(list->items[i], name, std::strlen(name)) == 0) return i;
    return -1;
  };
  int without_base = 0;
  std::vector<int> box;
  g_steps = {
      [&](CadDlgForm& f) {
        EXPECT_EQ(DrawnPixels(f, kVdBlockPreviewField), 0) << "the drawing's own row: the background only";
        Field(f, 103)->value = row_of(f, "empty");
        return 103;
      },
      [&](CadDlgForm& f) {
        EXPECT_EQ(DrawnPixels(f, kVdBlockPreviewField), 0) << "a block without members: the background only";
        Field(f, 103)->value = row_of(f, "tree");
        return 103;
      },
      [&](CadDlgForm& f) {
        without_base = DrawnPixels(f, kVdBlockPreviewField);
        box = DrawnBox(f, kVdBlockPreviewField);
        Field(f, 109)->value = 1;
        return 109;
      },
      [&](CadDlgForm& f) {
        EXPECT_GT(DrawnPixels(f, kVdBlockPreviewField), without_base) << "the base point's marks are drawn too";
        return kVdDlgCancel;
      },
  };
  vdDlgBlocks(&ed.d, ed.wnd, false);
  vdBlockShowBasePoint() = shown;
  EXPECT_TRUE(g_steps.empty());
  EXPECT_GT(without_base, 20);
  ASSERT_EQ(box.size(), 4u);
  // Fitted with a thirtieth of margin on either side: the line spans most of the width.
  EXPECT_LT(box[0], kVdBlockPreviewWidth / 10);
  EXPECT_GT(box[2], kVdBlockPreviewWidth * 9 / 10);
}

TEST_F(AttribDrawing, MakeBlockPreviewsTheSelectionOrTheChosenBlock) {
  block->AddEntity(ed.d.AddLine({0, 0, 0}, {5, 5, 0}));
  CEntLine* line = ed.d.AddLine({2, 3, 0}, {8, 9, 0});
  struct Case {
    bool with_selection;
    bool drawn;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    vdSelClear(&ed.d, 0);
    if (c.with_selection) vdSelectEntity(&ed.d, line, 1);
    vdBlockParams params;
    g_steps = {[&](CadDlgForm& f) {
                 EXPECT_EQ(DrawnPixels(f, kVdBlockPreviewField) > 0, c.drawn) << c.with_selection;
                 CadDlgField* list = Field(f, 113);
                 for (int i = 0; i < list->item_count; ++i)
                   if (std::strcmp(list->items[i], "tree") == 0) list->value = i;
                 return 113;
               },
               [&](CadDlgForm& f) {
                 // Without a selection the chosen block is shown.
                 EXPECT_GT(DrawnPixels(f, kVdBlockPreviewField), 0) << c.with_selection;
                 return kVdDlgCancel;
               }};
    vdDlgCreBlock(&ed.d, ed.wnd, &params);
    EXPECT_TRUE(g_steps.empty());
  }
  vdSelClear(&ed.d, 0);
}

// The base point starts at the selection's top left corner as the editor's view
// shows it, on the working plane; after a pick it keeps the picked point until
// the dialog ends otherwise. Every answer that keeps the record marks the drawing.
TEST_F(AttribDrawing, MakeBlockBasePointIsTheViewsTopLeftCornerUnlessComingBackFromAPick) {
  CEntLine* line = ed.d.AddLine({2, 3, 1}, {8, 9, 4});
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, line, 1);
  ASSERT_NE(ed.d.display, nullptr);
  CView3D& view = ed.d.display->view;
  const CView3D kept = view;
  view.SetView(30, 0, 0, 3.14159265358979323846, 0, 0, 0);  // turned half round: the screen's left is the model's +x
  view.currentZ = 5;
  vdBlockParams params;
  MPOINT seen{};
  const auto shown = [&](CadDlgForm& f) {
    seen = MPOINT{std::stod(Field(f, 103)->text), std::stod(Field(f, 104)->text), std::stod(Field(f, 105)->text)};
  };
  g_steps = {[&](CadDlgForm& f) {
    shown(f);
    Type(f, 103, "20");
    return 102;  // pick the base point
  }};
  ed.d.modified = 0;
  EXPECT_EQ(vdDlgCreBlock(&ed.d, ed.wnd, &params), 102);
  EXPECT_NEAR(seen.x, 8, 1e-9);
  EXPECT_NEAR(seen.y, 3, 1e-9);
  EXPECT_NEAR(seen.z, 5, 1e-9);
  EXPECT_EQ(ed.d.modified, 1);
  params.base = MPOINT{30, 40, 50};  // the point picked
  g_steps = {[&](CadDlgForm& f) {
    shown(f);
    return kVdDlgCancel;
  }};
  EXPECT_EQ(vdDlgCreBlock(&ed.d, ed.wnd, &params), kVdDlgCancel);
  EXPECT_EQ(seen.x, 30);
  EXPECT_EQ(seen.y, 40);
  EXPECT_EQ(seen.z, 50);
  g_steps = {[&](CadDlgForm& f) {
    shown(f);
    return kVdDlgCancel;
  }};
  EXPECT_EQ(vdDlgCreBlock(&ed.d, ed.wnd, &params), kVdDlgCancel);  // after a cancel: the corner again
  EXPECT_NEAR(seen.x, 8, 1e-9);
  EXPECT_NEAR(seen.y, 3, 1e-9);
  view = kept;
  vdSelClear(&ed.d, 0);
}

// The properties tab shows beside its choices what the attribute is drawn with:
// ByLayer stands for the values of the attribute's own layer, not the current one.
TEST_F(AttribDrawing, PropertiesTabShowsByLayerAsTheAttributesLayer) {
  CLayer* thin = ed.d.AddLayerNamed("Thin", 3, kVdIdContinuous, 0);
  CLayer* heavy = ed.d.AddLayerNamed("Heavy", 5, kVdIdContinuous, 200);
  ed.d.lw_scale = 20;
  CEntAttrib* a = ins->GetAttribsSorted().front();
  a->PutColor(256);
  a->PutLineweight(-1);
  // The rows of a picture that hold a dark pixel, and the first pixel not of the background.
  const auto dark_rows = [](CadDlgField* p) {
    int rows = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x)
        if ((p->pixels[y * p->width + x] & 0xFFFFFF) == 0) {
          ++rows;
          break;
        }
    return rows;
  };
  const auto swatch_rgb = [](CadDlgField* p) { return p->pixels[p->width * (p->height / 2) + p->width / 2] & 0xFFFFFF; };
  struct Seen {
    uint32_t colour = 0;
    int weight_rows = 0;
  } seen[2];
  const auto rgb_of = [](int index) {
    const uint32_t c = vdGetColorRGB(unsigned(index));  // red in the low byte
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  };
  CLayer* layers[2] = {thin, heavy};
  for (int i = 0; i < 2; ++i) {
    a->m_layerId = layers[i]->GetID();
    g_steps = {[&, i](CadDlgForm& f) {
                 Field(f, kVdDlgPageField)->value = 1;
                 return kVdDlgPageField;
               },
               [&, i](CadDlgForm& f) {
                 seen[i].colour = swatch_rgb(Field(f, 1137));
                 seen[i].weight_rows = dark_rows(Field(f, 1139));
                 Field(f, kVdDlgPageField)->value = 0;  // the editor opens on the first tab again
                 return kVdDlgPageField;
               },
               [](CadDlgForm&) { return kVdDlgCancel; }};
    vdAskAttEdit(&ed.d, ed.wnd, ins);
    EXPECT_TRUE(g_steps.empty());
  }
  EXPECT_EQ(seen[0].colour, rgb_of(3));
  EXPECT_EQ(seen[1].colour, rgb_of(5));
  EXPECT_GT(seen[1].weight_rows, seen[0].weight_rows);
}

// The layer and linetype choices of the properties tab list the records as
// every table-record list does: the special ones first, then the others by
// name without regard to case, deleted ones left out; a choice writes back the
// record of its row.
TEST_F(AttribDrawing, PropertiesTabListsLayersAndLinetypesInDisplayOrder) {
  ed.d.AddLayerNamed("zeta", 1, kVdIdContinuous, -3);
  CLayer* alpha = ed.d.AddLayerNamed("Alpha", 2, kVdIdContinuous, -3);
  ed.d.AddLayerNamed("gone", 3, kVdIdContinuous, -3)->SetDeleted(1);
  ed.d.AddLinetypeNamed("Zigzag", "zigzag", "A,.5,-.25");
  CLinetype* dashed = ed.d.AddLinetypeNamed("dashed", "dashed", "A,.5,-.25");
  const auto names = [](CadDlgField* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->item_count; ++i) out.push_back(f->items[i]);
    return out;
  };
  const auto expected = [](const CTable* t) {
    std::vector<std::string> out;
    for (const CTableRec* r : vdDlgTableRecords(t)) out.push_back(r->GetName());
    return out;
  };
  std::vector<std::string> layers, linetypes;
  g_steps = {[](CadDlgForm& f) {
               Field(f, kVdDlgPageField)->value = 1;
               return kVdDlgPageField;
             },
             [&](CadDlgForm& f) {
               layers = names(Field(f, 133));
               linetypes = names(Field(f, 135));
               const auto row = [](const std::vector<std::string>& v, const char* name) {
                 return int(std::find(v.begin(), v.end(), name) - v.begin());
               };
               Field(f, 133)->value = row(layers, "Alpha");
               Field(f, 135)->value = row(linetypes, "dashed");
               Field(f, kVdDlgPageField)->value = 0;  // the editor opens on the first tab again
               return kVdDlgPageField;
             },
             [](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdAskAttEdit(&ed.d, ed.wnd, ins), kVdDlgOk);
  EXPECT_EQ(layers, expected(ed.d.layers()));
  EXPECT_EQ(linetypes, expected(ed.d.linetypes()));
  const auto before = [](const std::vector<std::string>& v, const char* a, const char* b) {
    const auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
    return ia != v.end() && ib != v.end() && ia < ib;
  };
  EXPECT_TRUE(before(layers, "Alpha", "zeta"));
  EXPECT_TRUE(std::find(layers.begin(), layers.end(), "gone") == layers.end());
  EXPECT_TRUE(before(linetypes, "dashed", "Zigzag"));
  CEntAttrib* a = ins->GetAttribsSorted().front();
  EXPECT_EQ(a->m_layerId, alpha->GetID());
  EXPECT_EQ(a->m_ltypeId, dashed->GetID());
}
