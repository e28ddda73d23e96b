#pragma once
// Roof edges from the images through the segmentation network. The network
// runs through ONNX Runtime, loaded at run time; where the runtime or the
// model files are missing the pass says why and leaves the surface model as
// it is.
#include <cstdio>
#include <string>

namespace lumetra::dense {

// True when libonnxruntime can be loaded on this machine.
bool OnnxRuntimeFound();

// Why the segmentation network cannot be loaded: a model file missing beside
// the executable, the runtime missing, or no binding to it in this build.
std::string SamModelLoadError();

// densor --sam-edges-files <project folder> <dsm.tif> <out.tif>; the exit code.
int SamEdgesFiles(const std::string& project, const std::string& dsm, const std::string& out, std::FILE* log);

}  // namespace lumetra::dense
