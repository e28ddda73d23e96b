#pragma once
// Test and benchmark helper: a realistic RPC (order B, every cubic term used) of a
// 12000 x 10000 pixel scene near latitude 45.1, longitude 15.2.

#include "pg/rpc_model.h"

namespace lumetra::pg::testing {

inline RpcModel CubicTestRpc() {
  RpcModel m;
  m.lineOff = 5000.5;
  m.sampOff = 6000.5;
  m.latOff = 45.1;
  m.longOff = 15.2;
  m.heightOff = 300;
  m.lineScale = 5000;
  m.sampScale = 6000;
  m.latScale = 0.05;
  m.longScale = 0.07;
  m.heightScale = 500;
  m.lineNum = {0.002, 0.01, -1.05, 0.02, 0.001, 0.0005, -0.0008, 0.0002, 0.0004, 1e-5,
               2e-5, 1e-6, 3e-6, -2e-6, 1e-6, 4e-6, 1e-7, -1e-7, 2e-7, 1e-8};
  m.lineDen = {1, 0.001, -0.0005, 0.0002, 1e-5, -2e-5, 3e-6, 1e-6, -1e-6, 2e-7,
               1e-7, 1e-8, -1e-8, 2e-8, 1e-8, -3e-8, 1e-9, 2e-9, -1e-9, 1e-9};
  m.sampNum = {-0.001, 1.02, 0.015, -0.03, -0.0007, 0.0003, 0.0006, -0.0002, 0.0001, 2e-5,
               -1e-5, 2e-6, -1e-6, 3e-6, 2e-6, -1e-6, 2e-7, 1e-7, -3e-7, 2e-8};
  m.sampDen = {1, -0.0007, 0.0003, 0.0001, 2e-5, 1e-5, -1e-6, 2e-6, 1e-6, -1e-7,
               2e-7, -1e-8, 2e-8, 1e-8, -2e-8, 1e-8, -1e-9, 1e-9, 2e-9, -1e-9};
  return m;
}

}  // namespace lumetra::pg::testing
