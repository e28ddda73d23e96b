#pragma once
// Test helper: the cubic test RPC written with the usual key names, for files
// that no built-in reader looks for (a learnt description finds them).
#include <array>
#include <cstdio>
#include <string>

#include "pg/rpc_test_models.h"

inline std::string CubicRpcText() {
  const lumetra::pg::RpcModel m = lumetra::pg::testing::CubicTestRpc();
  const auto g = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  std::string t = "lineOffset = " + g(m.lineOff - 0.5) + ";\nsampOffset = " + g(m.sampOff - 0.5) + ";\n";
  t += "latOffset = " + g(m.latOff) + ";\nlongOffset = " + g(m.longOff) + ";\nheightOffset = " + g(m.heightOff) +
       ";\nlineScale = " + g(m.lineScale) + ";\nsampScale = " + g(m.sampScale) + ";\nlatScale = " + g(m.latScale) +
       ";\nlongScale = " + g(m.longScale) + ";\nheightScale = " + g(m.heightScale) + ";\n";
  const auto list = [&t, &g](const char* key, const std::array<double, 20>& c) {
    t += std::string(key) + " = (";
    for (int i = 0; i < 20; ++i) t += g(c[size_t(i)]) + (i < 19 ? "," : ");\n");
  };
  list("lineNumCoef", m.lineNum);
  list("lineDenCoef", m.lineDen);
  list("sampNumCoef", m.sampNum);
  list("sampDenCoef", m.sampDen);
  return t;
}
