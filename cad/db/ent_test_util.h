// Test helpers of the entity classes: the entity base record as a fixture prefix,
// and a read-then-write pass over a memory stream.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/entity.h"
#include "db/entity_preview.h"
#include "db/prop_sink.h"
#include "db/test_bytes.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

// Answers the engine's message boxes with OK and keeps the last text shown;
// the host string `id` reads `text` while it lives.
class MessageBoxWatch {
 public:
  MessageBoxWatch(int id, const char* text) : id_(id) {
    Shown().clear();
    HostProvider hp;
    hp.message_box = [](CadHwnd, const char* shown, const char*, uint32_t) -> int {
      Shown() = shown ? shown : "";
      return kIdOk;
    };
    vdSetHostProvider(hp);
    vdSetHostString(id, text);
  }
  ~MessageBoxWatch() {
    vdSetHostString(id_, nullptr);
    vdSetHostProvider(HostProvider{});
  }
  MessageBoxWatch(const MessageBoxWatch&) = delete;
  MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;
  const std::string& shown() const { return Shown(); }

 private:
  static std::string& Shown() {
    static std::string text;
    return text;
  }
  int id_;
};

// The 65-byte entity base record (type byte included).
inline TestBytes& EntityBase(TestBytes& b, uint8_t type, uint32_t id) {
  return b.u8(type).u32(id).u32(3).u32(kVdIdStandard).u32(1).i16(5).i16(256).f32(0.5f).pt(0, 0, 1).f32(2.0f)
      .u8(0x10).i16(25).i32(-7).u8(1).u32(kVdIdStandard);
}

// The base record as files of an older version hold it (the fields of that version).
inline TestBytes& EntityBaseAt(TestBytes& b, uint8_t type, uint32_t id, uint32_t version) {
  b.u8(type).u32(id).u32(3).u32(kVdIdStandard).u32(1).i16(5);
  if (version >= 622) b.i16(256);
  b.f32(0.5f);
  if (version >= 648) b.pt(0, 0, 1);
  else b.f32(0).f32(0).f32(1);
  b.f32(2.0f).u8(0x10).i16(25).i32(-7);
  if (version >= 642) b.u8(1);
  if (version >= 644) b.u32(kVdIdStandard);
  return b;
}

// Reads an entity record (its type byte is consumed first, as the layer reader does)
// and writes it again; returns the written bytes.
inline std::vector<uint8_t> ReadWriteEntity(CEntity* e, const std::vector<uint8_t>& in,
                                            uint32_t version = kVdCurrentVersion) {
  vdEngine().file_version = version;
  CVecStream r;
  r.OpenMemory(const_cast<uint8_t*>(in.data()), static_cast<int32_t>(in.size()));
  uint8_t type = 0;
  EXPECT_EQ(1, r.ReadU8(&type));
  EXPECT_EQ(1, e->Read(&r, nullptr));
  EXPECT_EQ(static_cast<int32_t>(in.size()), r.GetPosition()) << "the whole fixture is consumed";
  vdEngine().file_version = kVdCurrentVersion;
  std::vector<uint8_t> out(in.size() + 256);
  CVecStream w;
  w.OpenMemory(out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(1, e->Write(&w));
  out.resize(static_cast<size_t>(w.GetPosition()));
  return out;
}

// The bytes an entity writes (at most room of them).
inline std::vector<uint8_t> WrittenEntity(CEntity* e, size_t room) {
  std::vector<uint8_t> out(room);
  CVecStream w;
  w.OpenMemory(out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(1, e->Write(&w));
  out.resize(static_cast<size_t>(w.GetPosition()));
  return out;
}

// A display pointer that only marks an edit as a preview (never drawn through).
inline CDisplay* PreviewDisplay() {
  static int marker;
  return reinterpret_cast<CDisplay*>(&marker);
}

// A view of the active editor that records the rubber lines an edit asks it for.
class RubberLog : public vdActiveView {
 public:
  mutable std::vector<std::pair<MPOINT, MPOINT>> lines;
  bool DistWinToModel(int, bool, bool, double*) const override { return false; }
  int GripSize() const override { return 5; }
  void DrawRubberLine(CDisplay*, const MPOINT& a, const MPOINT& b) const override { lines.push_back({a, b}); }
  int ScreenFoot(const MPOINT&, const MPOINT&, const MPOINT&, int, MPOINT*) const override { return -1; }
};

// Records what the properties window would show.
class RowLog : public vdPropSink {
 public:
  std::map<int, double> num;
  std::map<int, std::string> txt, labels;
  std::map<int, bool> ro;
  int headers = 0;
  void AddHeader(int) override { ++headers; }
  void AddRowDouble(int r, int, double v, bool o) override { num[r] = v; ro[r] = o; }
  void AddRowInt(int r, int, int64_t v, bool o) override { num[r] = static_cast<double>(v); ro[r] = o; }
  void AddTextRow(int r, int, const char* t, bool o) override { txt[r] = t; ro[r] = o; }
  void SetRowDouble(int r, double v) override { num[r] = v; }
  void SetRowInt(int r, int64_t v) override { num[r] = static_cast<double>(v); }
  void SetRowText(int r, const char* t) override { txt[r] = t; }
  void AddRowLabelText(int r, const char* label, const char* t, bool o) override {
    labels[r] = label;
    AddTextRow(r, 0, t, o);
  }
  void SetRowMode(int r, bool o) override { ro[r] = o; }
};
