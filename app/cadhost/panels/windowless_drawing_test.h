#pragma once
// Test fixture: an empty drawing of the engine of this build, without a window.
#include <gtest/gtest.h>

#include "app/cadhost/engine_test_path.h"
#include "drafcore.h"

class WindowlessDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr);
    drawing_ = api_.CadCreate(0);
    ASSERT_NE(drawing_, nullptr);
  }
  void TearDown() override {
    if (drawing_) api_.CadDelete(drawing_);
    if (api_.module) dlclose(api_.module);
  }

  DrafcoreApi api_;
  CadDwg drawing_ = nullptr;
};
