#include "app/foundation/gl_test_context.h"

#include <string>
#include <vector>

#include "app/platform/gl_entries.h"

namespace {

using lumetra::platform::CurrentGl;

using GlEntriesTest = GlTest;

// Every function the table names is offered by a 3.3 core context of the
// test display (a misspelt name would leave its field null everywhere), and
// each field holds what the lookup gives for its name.
TEST_F(GlEntriesTest, EveryNamedFunctionIsFoundInTheCurrentContext) {
  const auto& gl = CurrentGl();
  std::vector<std::string> missing;
#define LUMETRA_GL_CHECK(result, field, name, params)                                  \
  if (!gl.field) missing.push_back(#name);                                            \
  EXPECT_EQ(reinterpret_cast<void*>(gl.field), GlProcAddress(#name)) << #name;       \
  EXPECT_EQ(gl.ByName(#name), reinterpret_cast<void*>(gl.field)) << #name;
  LUMETRA_GL_ENTRIES(LUMETRA_GL_CHECK)
#undef LUMETRA_GL_CHECK
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_EQ(gl.ByName("glNoSuchFunction"), nullptr);
  EXPECT_EQ(&CurrentGl(), &gl) << "one table per context";
}

// Without a current context nothing is looked up and every field is null;
// another context has a table of its own.
TEST_F(GlEntriesTest, TablesBelongToTheirContext) {
  const auto* first = &CurrentGl();
  GLFWwindow* other = CreateHiddenGlWindow(8, 8);
  ASSERT_NE(other, nullptr);
  glfwMakeContextCurrent(other);
  EXPECT_NE(&CurrentGl(), first);
  EXPECT_NE(CurrentGl().viewport, nullptr);
  glfwMakeContextCurrent(nullptr);
  EXPECT_EQ(CurrentGl().viewport, nullptr);
  EXPECT_EQ(CurrentGl().ByName("glViewport"), nullptr);
  glfwMakeContextCurrent(window_);
  EXPECT_EQ(&CurrentGl(), first);
  glfwDestroyWindow(other);
}

}  // namespace
