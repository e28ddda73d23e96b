// Block inserts and arcs made through the creation exports and the editor's
// creation methods: undo records, block references, the plane of the current
// UCS and the three-point tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/api_common.h"
#include "commands/tool_create.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/dimstyle.h"
#include "db/ent_attrib.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_insert.h"
#include "db/ent_leader.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "dialogs/prop_wnd.h"
#include "drafcore.h"
#include "editor/cmd_state.h"
#include "editor/dwg_edit.h"
#include "editor/undo_stack.h"

namespace {

struct CreateDwg {
  CreateDwg() : h(CadCreate(0)), d(vdDwg(h)) { CadSetAngleUnit(0); }
  ~CreateDwg() { CadDelete(h); }
  CadDwg h;
  CDwgEdit* d;
};

TEST(InsertCreation, OneUndoStepOneReferenceAndTheUcsPlane) {
  CreateDwg w;
  CadBlock b = CadAddBlock(w.h, "Well", 0, 0, 0);
  ASSERT_NE(b, nullptr);
  auto* block = static_cast<CBlock*>(vdRecord(b));
  const uint32_t refs = block->GetNumRefs();
  const int records = vdCmdOf(w.d)->undo.Count();

  CEntity* ins = vdEntity(CadAddInsBlock(w.h, CadBlockGetID(b), 5, 5, 0, 2, 0));
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(vdCmdOf(w.d)->undo.Count(), records + 1);
  EXPECT_EQ(block->GetNumRefs(), refs + 1);

  // The insert tool's road (the editor's parameters) counts the reference as well.
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = CadBlockGetID(b);
  ASSERT_NE(w.d->AddInsBlock(ip), nullptr);
  EXPECT_EQ(block->GetNumRefs(), refs + 2);

  // In a UCS standing on the XZ plane the insert lies in that plane.
  CadUCS u = CadAddUCS_Axes(w.h, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "front");
  ASSERT_NE(u, nullptr);
  CadSetCurUCS(w.h, u);
  auto* front = static_cast<CEntInsBlock*>(w.d->AddInsBlock(ip));
  ASSERT_NE(front, nullptr);
  EXPECT_NEAR(front->Normal().x, 0, 1e-12);
  EXPECT_NEAR(front->Normal().y, -1, 1e-12);
  EXPECT_NEAR(front->Normal().z, 0, 1e-12);
}

TEST(InsertCreation, ValuesOutOfRangeKeepTheInsertsOwn) {
  CreateDwg w;
  CadBlock b = CadAddBlock(w.h, "Tree", 0, 0, 0);
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = CadBlockGetID(b);
  ip.scale_x = 2;
  ip.scale_y = 1e-6;   // refused alone
  ip.scale_z = -3;     // a mirrored scale is in range
  ip.angle = -kVdPi / 2;
  ip.rows = 0;
  ip.cols = 20000;
  auto* ins = static_cast<CEntInsBlock*>(w.d->AddInsBlock(ip));
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(ins->m_scale.x, 2);
  EXPECT_EQ(ins->m_scale.y, 1);
  EXPECT_EQ(ins->m_scale.z, -3);
  EXPECT_NEAR(ins->m_angle, 1.5 * kVdPi, 1e-12);
  EXPECT_EQ(ins->m_rows, 1);
  EXPECT_EQ(ins->m_cols, 1);
}

// Each attribute of a new insert is a copy of its definition: the definition's
// id and layer, its default value, placed by the insert's point, scale and
// rotation about the block's base point. The insert alone takes a new id.
TEST(InsertCreation, AttributesAreCopiesOfTheirDefinitions) {
  CreateDwg w;
  CLayer* numbers = w.d->AddLayerNamed("Numbers", 3, kVdIdContinuous, 35);
  ASSERT_NE(numbers, nullptr);
  ASSERT_NE(w.d->GetCurLayer(), numbers);
  CBlock* well = w.d->AddBlockNamed("Well", {1, 1, 0});
  ASSERT_NE(well, nullptr);
  struct Def {
    const char* tag;
    const char* value;
    MPOINT at;
    MPOINT placed;  // base (1, 1), scale 2, a quarter turn, insertion point (10, 5)
  } defs[] = {{"NR", "12", {2, 1, 0}, {10, 7, 0}},
              {"DEPTH", "3.5", {1, 2, 0}, {8, 5, 0}},
              {"OWNER", "Comune di Pisa", {0, 0, 0}, {12, 3, 0}}};
  std::vector<CEntAttrib*> made;
  for (const Def& def : defs) {
    CEntAttrib* a = numbers->NewAttribDef(w.d->NextEntityID());
    a->PutTag(def.tag, 0);
    a->PutDefValue(def.value, 0);
    a->PutHeight(0.5);
    a->PutPoint(def.at);
    well->AddEntity(a);
    made.push_back(a);
  }
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = well->GetID();
  ip.point = {10, 5, 0};
  ip.scale_x = ip.scale_y = ip.scale_z = 2;
  ip.angle = kVdPi / 2;
  const uint32_t next = w.d->PeekNextEntityID();
  auto* ins = w.d->AddInsBlock(ip);
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(w.d->PeekNextEntityID(), next + 1);
  ASSERT_EQ(ins->Attribs().GetCount(), 3u);
  size_t i = 0;
  for (CVdObj* o = ins->Attribs().head; o; o = o->next, ++i) {
    auto* a = static_cast<CEntAttrib*>(o);
    SCOPED_TRACE(defs[i].tag);
    EXPECT_EQ(a->GetID(), made[i]->GetID());
    EXPECT_EQ(a->m_layerId, numbers->GetID());
    EXPECT_NE(a->m_layerId, ins->m_layerId);
    EXPECT_EQ(vdU16ToAnsi(a->ValueW()), defs[i].value);
    EXPECT_FALSE(a->IsInBlock());
    EXPECT_NEAR(a->m_alignPt.x, defs[i].placed.x, 1e-9);
    EXPECT_NEAR(a->m_alignPt.y, defs[i].placed.y, 1e-9);
    EXPECT_NEAR(a->m_tp.height, 1, 1e-12);
    EXPECT_NEAR(a->m_tp.rotation, kVdPi / 2, 1e-12);
  }
}

TEST(ArcCreation, ThreePointExportsRefuseWhatTheToolsRefuse) {
  CreateDwg w;
  struct Case {
    double p[9];
    bool made;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, -1, 0, 0}, true},       // half circle
      {{0, 0, 0, 5, 0.01, 0, 10, 0, 0}, false},   // within a degree of a straight line
      {{0, 0, 0, 5, 5, 0, 0.01, 0, 0}, false},    // under a degree at the middle point
      {{0, 0, 0, 5, 1, 0, 10, 0, 0}, true},
  };
  for (const Case& c : cases) {
    const double* p = c.p;
    CadEnt arc = CadAddArc3P(w.h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], nullptr);
    EXPECT_EQ(arc != nullptr, c.made) << p[3] << "," << p[4] << " " << p[6];
  }
}

TEST(ArcCreation, ANewArcKeepsTheUcsOfItsMakingAndContinuesTangentially) {
  CreateDwg w;
  ASSERT_NE(w.d->GetCurUCS(), nullptr);
  const uint32_t ucs = w.d->GetCurUCS()->GetID();
  CEntArc* a = vdAddArc(w.d, {0, 0, 0}, 1, 0, -kVdPi / 2, {0, 0, 1});
  ASSERT_NE(a, nullptr);
  CadSetCurUCS(w.h, CadAddUCS_Axes(w.h, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, "turned"));
  EXPECT_EQ(a->m_ucsId, ucs);
  // Clockwise to the angle -π/2: the pen leaves along the end angle minus π/2.
  EXPECT_NEAR(w.d->last_dir, kVdPi, 1e-12);
  EXPECT_NEAR(w.d->last_point.y, -1, 1e-12);
}

// A dimension made through the export lies in the plane of the current UCS, as
// one made by the dimension tools does, and keeps the measuring axis it was asked for.
TEST(DimCreation, TheExportGivesTheUcsNormalAndTheAskedOrdinateAxis) {
  CreateDwg w;
  ASSERT_NE(w.d->GetCurDimStyle(), nullptr);
  CadSetCurUCS(w.h, CadAddUCS_Axes(w.h, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "front"));
  CadAddDimPoint(0, 0, 0, 0);
  CadAddDimPoint(1, 3, 4, 0);
  CadAddDimPoint(2, 0, 10, 0);
  auto* aligned = static_cast<CEntDim*>(vdEntity(CadAddDim(w.h, 3)));
  ASSERT_NE(aligned, nullptr);
  EXPECT_NEAR(aligned->Normal().y, -1, 1e-12);
  EXPECT_NEAR(aligned->m_value, 5, 1e-12);
  EXPECT_EQ(aligned->m_ucsId, w.d->GetCurUCS()->GetID());
  // A leader running mostly along y would choose X; type 5 asks for Y whatever the points.
  CadAddDimPoint(0, 2, 7, 0);
  CadAddDimPoint(1, 3, 20, 0);
  auto* y = static_cast<CEntDim*>(vdEntity(CadAddDim(w.h, 5)));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetPublicType(), 5);
  EXPECT_NEAR(y->m_value, 7, 1e-12);
  EXPECT_NEAR(y->Normal().y, -1, 1e-12);
}

// While a block is edited, lines, polylines, curves, texts and custom entities
// join it; the annotation (dimensions, leaders, centre marks), multilines,
// points, attribute definitions and inserts stay on their layer alone.
TEST(BlockEditCreation, OnlyTheDrawingKindsJoinTheEditedBlock) {
  CreateDwg w;
  CBlock* target = w.d->AddBlockNamed("Target", {0, 0, 0});
  CBlock* other = w.d->AddBlockNamed("Other", {0, 0, 0});
  ASSERT_NE(w.d->GetCurDimStyle(), nullptr);
  w.d->GetCurDimStyle()->PutCenterMarkSize(0.5);
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = other->GetID();
  const MPOINT dim[3] = {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}};
  CEntAttrib tag(0, 1);
  tag.PutTag("NR", 0);
  const vdVertex pl[2] = {{0, 0, 0}, {4, 4, 0}};
  w.d->SetEditBlock(target);
  auto E = [](CEntity* e) { return e; };
  const std::vector<CEntity*> joined = {
      E(w.d->AddLine({0, 0, 0}, {1, 0, 0})),
      E(vdAddArc(w.d, {0, 0, 0}, 2, 0, 1, {0, 0, 1})),
      E(vdAddCircle(w.d, {0, 0, 0}, 2, {0, 0, 1})),
      E(w.d->AddPolyline(pl, 2, 2)),
      E(w.d->AddText({0, 0, 0}, "A")),
      E(vdEntity(CadAddCustom(w.h, 7, nullptr, 0))),
  };
  const std::vector<CEntity*> apart = {
      E(vdAddDim(w.d, 1, dim, 0, false)),
      E(vdAddLeader(w.d, {{0, 0, 0}, {3, 3, 0}}, "L")),
      E(vdAddMline(w.d, {{0, 0, 0}, {3, 0, 0}}, 0)),
      E(w.d->AddPoint({1, 1, 0})),
      E(vdAddAttdef(w.d, tag)),
      E(vdEntity(CadAddAttrib(w.h, "NR", "1", 0, 0, 0))),
      E(w.d->AddInsBlock(ip)),
  };
  ASSERT_EQ(vdAddCenterMark(w.d, {0, 0, 0}, 2), 1);
  w.d->SetEditBlock(nullptr);
  for (size_t i = 0; i < joined.size(); ++i) {
    ASSERT_NE(joined[i], nullptr) << i;
    EXPECT_TRUE(joined[i]->IsInBlock()) << i;
  }
  for (size_t i = 0; i < apart.size(); ++i) {
    ASSERT_NE(apart[i], nullptr) << i;
    EXPECT_FALSE(apart[i]->IsInBlock()) << i;
  }
  // The centre mark's two lines are not members either.
  EXPECT_EQ(target->Members().GetCount(), joined.size());
}

// The rectangle exports replace the vertex buffer with their corners and leave
// them there: a hatch asked for next, with no boundary collected, fills the
// rectangle; a hatch without a pattern name is solid at scale 1 and angle 0.
TEST(RectangleCreation, TheCornersStayInTheBufferForTheHatchThatFollows) {
  CreateDwg w;
  struct Case {
    const char* name;
    bool fill;
  };
  for (const Case& c : {Case{"outline", false}, Case{"filled", true}}) {
    CadClearVertices();
    CadAddVertex(9, 9, 9, 0);
    CadEnt r = c.fill ? CadAddRectFill(w.h, 1, 2, 0.5, 4, 3, 5, 1)
                      : CadAddRect(w.h, 1, 2, 0.5, 4, 3, CadPoint3{0, 0, 2}, CadPoint3{3, 0, 0});
    ASSERT_NE(r, nullptr) << c.name;
    const double corners[4][2] = {{1, 2}, {5, 2}, {5, 5}, {1, 5}};
    ASSERT_EQ(vdVertexCount(), 4) << c.name;
    ASSERT_EQ(CadPlineGetNumVers(r), 4) << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(vdVertices()[i].x, corners[i][0]) << c.name << i;
      EXPECT_DOUBLE_EQ(vdVertices()[i].y, corners[i][1]) << c.name << i;
      EXPECT_DOUBLE_EQ(vdVertices()[i].z, 0.5) << c.name << i;
    }
    auto* hatch = static_cast<CEntHatch*>(vdEntity(CadAddHatch(w.h, "", "", 5, 30)));
    ASSERT_NE(hatch, nullptr) << c.name;
    ASSERT_EQ(hatch->m_loops.size(), 1u) << c.name;
    ASSERT_GE(hatch->m_verts.size(), 4u) << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(hatch->m_verts[size_t(i)].x, corners[i][0]) << c.name << i;
      EXPECT_DOUBLE_EQ(hatch->m_verts[size_t(i)].y, corners[i][1]) << c.name << i;
    }
    EXPECT_EQ(hatch->m_scale, 1) << c.name;
    EXPECT_EQ(hatch->m_angle, 0) << c.name;
  }
}

// A circle or ellipse of radius 0 flattens into its world centre and a point
// 1e-6 beside it in X and Y, whatever its plane.
TEST(ArcCreation, ACurveOfRadiusZeroFlattensIntoItsCentreAndAPointBeside) {
  CreateDwg w;
  const CadPoint3 normals[] = {{0, 0, 1}, {0, 1, 0}, {1, 1, 1}};
  for (const CadPoint3& n : normals) {
    for (CadEnt e : {CadAddCircle(w.h, 1, 2, 3, 0, n), CadAddEllipse(w.h, 1, 2, 3, 0, 2, 0, n)}) {
      ASSERT_NE(e, nullptr);
      double pts[3 * 64];
      int count = -1;
      EXPECT_EQ(CadArcGen(e, pts, &count, 64), 0);
      ASSERT_EQ(count, 2) << n.x << n.y << n.z;
      EXPECT_NEAR(pts[0], 1, 1e-12);
      EXPECT_NEAR(pts[1], 2, 1e-12);
      EXPECT_NEAR(pts[2], 3, 1e-12);
      EXPECT_NEAR(pts[3], 1 + 1e-6, 1e-12);
      EXPECT_NEAR(pts[4], 2 + 1e-6, 1e-12);
      EXPECT_NEAR(pts[5], 3, 1e-12);
    }
  }
}

// A drawing merged in from a file is at once in the properties window that shows
// the drawing: its rows of the extents take in the merged entities.
TEST(DrawingMerge, ThePropertiesWindowShowsTheMergedExtents) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("merged_" + std::to_string(getpid()) + ".vec")).string();
  {
    CreateDwg src;
    ASSERT_NE(CadAddLine(src.h, -20, 30, 0, 40, 70, 5), nullptr);
    ASSERT_EQ(CadFileSaveAs(src.h, nullptr, path.c_str()), 1);
  }
  CreateDwg w;
  ASSERT_NE(CadAddLine(w.h, 0, 0, 0, 1, 1, 0), nullptr);
  CPropWnd& props = CPropWnd::Get();
  props.Attach(w.d, nullptr);
  auto extent = [&](int id) {
    const vdPropRow* r = props.Find(id);
    return r ? std::strtod(r->text, nullptr) : -1e9;
  };
  ASSERT_EQ(extent(31), 0);
  ASSERT_EQ(extent(34), 1);
  EXPECT_EQ(CadAddDrawing(w.h, path.c_str(), 0, 0, 0, 0, 0, 7), 1);
  EXPECT_EQ(extent(31), -20);
  EXPECT_EQ(extent(32), 0);
  EXPECT_EQ(extent(34), 40);
  EXPECT_EQ(extent(35), 70);
  props.Detach();
  std::filesystem::remove(path);
}

// The buffer protocol and the refusals a host meets first: a polyline of one
// point, a doubled point, a full buffer, the rectangle's own buffer, dimension
// kinds and points outside the table, command ids of the editor's own range.
TEST(BufferCreation, EdgesOfTheBuffersAndRefusals) {
  CreateDwg w;
  CadClearVertices();
  CadAddVertex(1, 2, 0, 0);
  EXPECT_EQ(CadAddPolyline(w.h, 0, 0), nullptr) << "one vertex is no polyline";
  CadAddVertex(1, 2, 0, 0);
  auto* twin = static_cast<CEntPolyline*>(vdEntity(CadAddPolyline(w.h, 0, 0)));
  ASSERT_NE(twin, nullptr);
  ASSERT_EQ(twin->GetNumVers(), 2);
  EXPECT_DOUBLE_EQ(twin->Vertices()[1].x, 2);
  EXPECT_DOUBLE_EQ(twin->Vertices()[1].y, 3);

  CadClearVertices();
  for (int i = 0; i <= 500000; ++i) CadAddVertex(i, i % 2, 0, 0);
  auto* full = static_cast<CEntPolyline*>(vdEntity(CadAddPolyline(w.h, 0, 0)));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->GetNumVers(), 500000) << "the vertex beyond the buffer is ignored";

  CadAddVertex(-7, -7, 0, 0);
  auto* rect = static_cast<CEntPolyline*>(vdEntity(CadAddRect(w.h, 1, 2, 3, 4, 5, {0, 0, 1}, {1, 0, 0})));
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->GetNumVers(), 4) << "the rectangle empties the buffer first";
  const double corners[4][2] = {{1, 2}, {5, 2}, {5, 7}, {1, 7}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(rect->Vertices()[size_t(k)].x, corners[k][0], 1e-12) << k;
    EXPECT_NEAR(rect->Vertices()[size_t(k)].y, corners[k][1], 1e-12) << k;
    EXPECT_NEAR(rect->Vertices()[size_t(k)].z, 3, 1e-12) << k;
  }
  EXPECT_EQ(rect->m_closed, 1);

  EXPECT_EQ(CadAddDimPoint(6, 0, 0, 0), 0);
  EXPECT_EQ(CadAddDimPoint(-1, 0, 0, 0), 0);
  EXPECT_EQ(CadAddDimPoint(5, 0, 0, 0), 1);
  EXPECT_EQ(CadAddDim(w.h, 10), nullptr);
  EXPECT_EQ(CadAddDim(w.h, 0), nullptr);

  EXPECT_EQ(CadAddCmd(w.h, 11000, "MINE", "MI", nullptr, 0), 0);
  EXPECT_EQ(CadAddCmd(w.h, 11001, "MINE", "MI", nullptr, 0), 1);
  EXPECT_EQ(CadAddCmd(w.h, 11001, "OTHER", "OT", nullptr, 0), 0);

  EXPECT_EQ(CadAddDrawing(w.h, "no such drawing.vec", 0, 0, 0, 0, 0, -1), 0);
}

// A text with its own settings leaves the drawing's; its oblique angle is in
// degrees whatever the API unit. An attribute's tag is upper case without blanks.
TEST(TextCreation, OwnSettingsLeaveTheCurrentOnesAndTagsAreNormalised) {
  CreateDwg w;
  CadSetTextHeight(w.h, 4);
  CadSetAngleUnit(3);
  auto* t = static_cast<CEntText*>(vdEntity(CadAddText2(w.h, "Grüße", 0, 0, 0, 0, 9, 1, 0, 30, {0, 0, 1}, {1, 0, 0})));
  CadSetAngleUnit(0);
  ASSERT_NE(t, nullptr);
  EXPECT_DOUBLE_EQ(t->m_height, 9);
  EXPECT_NEAR(t->m_oblique, M_PI / 6, 1e-12);
  auto* plain = static_cast<CEntText*>(vdEntity(CadAddText(w.h, "plain", 0, 0, 0, {0, 0, 1}, {1, 0, 0})));
  ASSERT_NE(plain, nullptr);
  EXPECT_DOUBLE_EQ(plain->m_height, 4) << "the current height is unchanged";

  auto* a = static_cast<CEntAttrib*>(vdEntity(CadAddAttrib(w.h, "room no", "12", 0, 0, 0)));
  ASSERT_NE(a, nullptr);
  char tag[80] = {};
  a->GetTag(tag, int(sizeof tag));
  EXPECT_STREQ(tag, "ROOM_NO");
}

}  // namespace

// A polyline with an arc segment lies at the height of its first vertex in the
// plane of the current UCS; straight segments leave the elevation at 0; a
// polyline of one point given twice keeps two vertices.
TEST(PolylineCreation, ElevationOnlyWithBulgesAndTwoVerticesKept) {
  CreateDwg w;
  const MPOINT n{0, -0.6, 0.8};
  CadSetCurUCS(w.h, CadAddUCS_Axes(w.h, {0, 0, 0}, {1, 0, 0}, {0, 0.8, 0.6}, {n.x, n.y, n.z}, "tilted"));
  vdVertex arc[2] = {{1, 2, 5}, {4, 2, 5}};
  arc[0].bulge = 0.5;
  CEntPolyline* bulged = w.d->AddPolyline(arc, 2, 2);
  ASSERT_NE(bulged, nullptr);
  // The height along the normal: the object system's z of the first vertex.
  EXPECT_NEAR(bulged->m_elevation, 2 * n.y + 5 * n.z, 1e-9);
  EXPECT_NEAR(bulged->Normal().y, n.y, 1e-12);
  EXPECT_NEAR(bulged->Normal().z, n.z, 1e-12);
  vdVertex straight[2] = {{1, 2, 5}, {4, 2, 5}};
  CEntPolyline* flat = w.d->AddPolyline(straight, 2, 2);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->m_elevation, 0);
  vdVertex twice[2] = {{2, 2, 0}, {2, 2, 0}};
  CEntPolyline* single = w.d->AddPolyline(twice, 2, 2);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->GetNumVers(), 2);
}
