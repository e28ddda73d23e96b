#pragma once
// The project data graph at the top of the triage window: ten boxes in four
// columns (data, orientation, surfaces, work), joined by arrows from what a
// product is made of to the product, each coloured by its state, with a short
// detail and, where the next step can start now, a link to it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class NodeState : int { Have = 0, Missing = 1, Running = 2, Optional = 3, Blocked = 4 };

struct DataGraphNode {
  std::string id;
  int column = 0;
  int row = 0;
  std::string label;
  std::string detail;
  NodeState state = NodeState::Missing;
  std::string action;
  std::string actionLabel;
};

struct DataGraphFacts {
  int imageCount = 0;
  bool imagesInBlock = false;
  int cameraCount = 0;
  int controlPointCount = 0;
  bool oriented = false;
  bool satellite = false;
  std::string orientationSource;
  std::string orientationNote;
  bool triangulationRunning = false;
  bool surfaceReady = false;
  bool surfaceRunning = false;
  double surfaceStep = 0;
  int cloudCount = 0;
  bool navigationOnly = false;
  bool navigationCloudRunning = false;
  bool cloudRunning = false;
  int dsmCount = 0;
  bool hasOrthophoto = false;
  bool stereoPairAvailable = false;
  bool stereoOn = false;
  int64_t entityCount = -1;
};

DataGraphNode& AddDataGraphNode(std::vector<DataGraphNode>& nodes, const char* id, int column, int row,
                                const char* labelKey);
std::vector<DataGraphNode> BuildDataGraphNodes(const DataGraphFacts& facts);
// "images=have camera=missing(aerial_triangulation) ..."
std::string DataGraphText(const std::vector<DataGraphNode>& nodes);
// Draws at the current cursor of the open window; the action of the box
// clicked in this frame, or "".
std::string DrawDataGraph(const std::vector<DataGraphNode>& nodes, const std::vector<std::string>& startable);
// One legend entry; the running entry pulses with `pulse` (the graph asks for
// it while one of its boxes runs), else it stands still at full strength.
void DrawLegendItem(NodeState state, const char* key, bool pulse = true);
// Image files directly in the folder (not in its subfolders).
int CountImageFiles(const std::filesystem::path& folder);
std::string OrientationSourceLabel(const std::string& sourceFormat);
