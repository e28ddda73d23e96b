#pragma once
// The layer code catalogue as the layer manager sees it: the Description
// column, the "describe" action that gives a layer a code of the operator's own,
// and the new-layer-from-code dialog. The catalogue itself lives with the
// feature codes; the layer manager only reads it through this interface.
// User-interface thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drafcore.h"

struct CadDrawingRef;
struct CadLayerRow;

struct LayerCodeGroup {
  std::string code;
  std::string stratum;  // a theme's stratum; empty for a stratum
  std::map<std::string, std::string> names;
  // The language, then Italian, then the code.
  std::string Name(const std::string& language) const;
};

struct LayerCode {
  std::string code;
  std::string classCode;
  std::string stratum;
  std::string theme;
  std::string layer;  // may be empty: the layer is then named after the code
  std::map<std::string, std::string> names;
  bool ownCode = false;  // defined by the operator, kept in the user's own file
  bool bim = false;      // has a BIM mapping (a role or an IFC entity): marked "BIM" in the lists
  std::string bimText;   // what the code becomes in BIM; empty when nothing

  // The language, then Italian, then the first non-empty name, then the code.
  std::string Name(const std::string& language) const;
  const std::string& BimText() const { return bimText; }
};

class LayerCodeCatalogue {
 public:
  virtual ~LayerCodeCatalogue() = default;
  virtual bool Loaded() const = 0;
  // In catalogue order.
  virtual const std::vector<LayerCode>& Codes() const = 0;
  virtual const std::vector<LayerCodeGroup>& Strata() const = 0;
  virtual const std::vector<LayerCodeGroup>& Themes() const = 0;
  // The code whose layer or alias matches the name ignoring case; null when
  // none, for an empty name or when the catalogue is not loaded.
  virtual const LayerCode* FindCodeByLayer(const std::string& layer) const = 0;
  // Adds a code to the operator's own codes. Errors: "empty code", "duplicate",
  // "no user directory" or a write failure.
  virtual bool AddOwnCode(const std::string& code, const std::map<std::string, std::string>& names,
                          const std::string& layer, const std::string& stratum, const std::string& theme,
                          std::string& error, const std::string& role) = 0;
  // Records the code as the pending point-dressing request.
  virtual void RequestDressingEdit(const LayerCode& code) = 0;
  // The label of that request's menu entry in the language: the same words as
  // the coding panel's entry, so that one action has one name everywhere.
  virtual std::string DressingMenuLabel(const std::string& language) const = 0;
  // "building", "buildingPart", "roof", "wall", "footprint", "installation", "chimney".
  static const std::vector<std::string>& BimRoles();
};

// "Not in BIM" for index 0, else the translated label of role index - 1.
std::string BimRoleLabel(const std::vector<std::string>& roles, int index);
// The hover text of a code in the lists: code, class (or "your own code") and what it becomes in BIM.
std::string CodeTooltipText(const LayerCode& code);

// The layer manager's share of the work; its window state lives for the run.
struct LayerCodesHost {
  LayerCodeCatalogue* catalogue = nullptr;  // null: no catalogue column content
  const CadDrawingRef* ref = nullptr;
  std::vector<CadLayerRow>* rows = nullptr;  // the layer manager's cached rows
  CadLayer* selected = nullptr;
  bool* dirty = nullptr;
};

// Longest description of the listed rows, in pixels (for the column width).
float LayerDescriptionWidth(const LayerCodesHost& host, const std::vector<const CadLayerRow*>& listed);
// The Description cell of one row.
void DrawLayerDescriptionCell(const LayerCodesHost& host, const CadLayerRow& row);
// True when the button row offers "From code..." (the catalogue is loaded).
bool LayerCodesOffered(const LayerCodesHost& host);
// The "From code..." button's action: empties the search text and asks for the dialog.
void OpenNewLayerFromCode();
// The two modal dialogs; called every frame after the button row.
void DrawLayerCodeDialogs(const LayerCodesHost& host);

// The code list's search: the lower-cased text occurs in the code, a blank and
// its name in the language, lower-cased.
bool CodeMatchesSearch(const LayerCode& code, const std::string& language, const std::string& loweredSearch);

// One code line of the code list.
void DrawCodeRow(const LayerCodesHost& host, const LayerCode& code, const std::string& language);
// Finds or creates the code's layer, makes it current and selected; false when
// the layer could not be created (the dialog stays open).
bool CreateLayerForCode(const LayerCodesHost& host, const LayerCode& code);
