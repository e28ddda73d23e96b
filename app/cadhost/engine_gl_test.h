#pragma once
// Test fixture: an OpenGL context (GlTest) and the entries of this build's
// engine library, unloaded after the test.
#include "app/cadhost/engine_test_path.h"
#include "app/foundation/gl_test_context.h"

class EngineGlTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr) << TestEngineLibrary();
  }
  // Call last in a derived TearDown.
  void TearDown() override {
    if (api_.module) dlclose(api_.module);
    api_ = DrafcoreApi{};
    GlTest::TearDown();
  }
  // True when SetUp stopped early (skipped or failed).
  bool NotReady() { return IsSkipped() || HasFatalFailure() || !api_.module; }

  DrafcoreApi api_;
};
