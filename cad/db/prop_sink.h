// The rows of the entity properties window, as the entity classes fill and read
// them. The window itself (one per process) installs itself as the sink; without
// one, ShowProps adds nothing and SetProp still applies the edit.
#pragma once
#include <cstdint>

class vdPropSink {
 public:
  virtual ~vdPropSink() = default;
  virtual void AddHeader(int label_id) = 0;
  virtual void AddRowDouble(int row, int label_id, double value, bool read_only) = 0;
  virtual void AddRowInt(int row, int label_id, int64_t value, bool read_only) = 0;
  virtual void AddTextRow(int row, int label_id, const char* text, bool read_only) = 0;
  // A text row whose label is a text of its own (the tags of block attributes).
  virtual void AddRowLabelText(int row, const char* label, const char* text, bool read_only) {
    (void)label;
    AddTextRow(row, 0, text, read_only);
  }
  virtual void SetRowDouble(int row, double value) = 0;
  virtual void SetRowInt(int row, int64_t value) = 0;
  virtual void SetRowText(int row, const char* text) = 0;
  virtual void SetRowMode(int row, bool read_only) = 0;
};

void vdSetPropSink(vdPropSink* sink);
vdPropSink* vdGetPropSink();
