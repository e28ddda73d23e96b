#pragma once
// Test helper: scripted input devices. Each node's stream hands out the events
// the test queued for it, each packet closed by a report.
#include <linux/input-event-codes.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/platform/input_devices.h"

namespace lumetra {

struct FakeBus {
  std::map<std::string, std::deque<InputEvent>> queued;
  std::vector<InputDeviceInfo> devices;
  std::set<std::string> unplugged;  // nodes whose streams report the device gone
  void Add(const char* node, uint16_t vendor, uint16_t product, const char* phys, bool pointer, const char* name = "Mouse") {
    InputDeviceInfo d;
    d.node = node;
    d.vendor = vendor;
    d.product = product;
    d.phys = phys;
    d.pointer = pointer;
    d.buttons = !pointer;
    d.name = name;
    devices.push_back(d);
  }
  void Send(const std::string& node, std::vector<InputEvent> events) {
    for (const InputEvent& e : events) queued[node].push_back(e);
    queued[node].push_back({EV_SYN, SYN_REPORT, 0});
  }
};

class FakeStream : public InputEventStream {
 public:
  FakeStream(FakeBus* bus, std::string node) : bus_(bus), node_(std::move(node)) {}
  bool Read(std::vector<InputEvent>& out) override {
    auto& q = bus_->queued[node_];
    out.insert(out.end(), q.begin(), q.end());
    q.clear();
    return bus_->unplugged.count(node_) == 0;
  }

 private:
  FakeBus* bus_;
  std::string node_;
};

}  // namespace lumetra
