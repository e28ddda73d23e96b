#include "app/foundation/gl_test_context.h"

#include <string>
#include <vector>

#include "app/platform/gl_entries.h"

namespace {

using lumetra::platform::BuildGlProgram;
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

// A program links from two good shaders; a shader that does not compile or a
// pair that does not link gives 0 and tells why, with the driver's log.
TEST_F(GlEntriesTest, ProgramsAreBuiltOrTheirFailureTold) {
  const auto& gl = CurrentGl();
  const char* vertex = "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0, 1); }\n";
  const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n";
  const char* broken = "#version 330 core\nvoid main() { undeclared = 1; }\n";
  // Compiles, but a stage without main does not link.
  const char* unmatched = "#version 330 core\nout vec4 c;\nvoid helper() { c = vec4(1); }\n";
  std::vector<std::string> told;
  const auto tell = [&](const std::string& why) { told.push_back(why); };

  const GLuint good = BuildGlProgram(gl, vertex, fragment, tell);
  EXPECT_NE(good, 0u);
  EXPECT_TRUE(told.empty());
  gl.deleteProgram(good);

  EXPECT_EQ(BuildGlProgram(gl, broken, broken, tell), 0u);
  ASSERT_EQ(told.size(), 2u) << "each shader that fails is told";
  for (const std::string& why : told) {
    EXPECT_EQ(why.rfind("shader not compiled: ", 0), 0u) << why;
    EXPECT_GT(why.size(), std::string("shader not compiled: ").size()) << "the driver's log is kept";
  }

  told.clear();
  const GLuint unlinked = BuildGlProgram(gl, vertex, unmatched, tell);
  EXPECT_EQ(unlinked, 0u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("shader program not linked: ", 0), 0u) << told[0];

  EXPECT_EQ(BuildGlProgram(gl, vertex, broken), 0u) << "no one to tell is no failure of its own";
}

}  // namespace
