/*
 * Lists the Resize menu's commands as X(name, number) pairs. The caller passes in the macro X, so
 * the same list can be expanded into constants, name tables or compile-time checks without
 * restating any pair.
 */
#pragma once
// The commands of the Resize menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_RESIZE_COMMAND_IDS(X) \
  X(XinLi, 4005) \
  X(Lanczos, 4006) \
  X(Bilinear, 4007) \
  X(Bicubic, 4008) \
  X(JensenXinLi, 4009) \
  X(BoxNearestNeighbor, 4118) \
  X(Triangulation, 4162) \
  X(DestroyFloatingPointBuffers, 4167) \
  X(IteratedFunctionSystems, 4168) \
  X(ReopenIfs, 4181) \
  X(BackprojectedXinLi, 4197) \
  X(BackprojectedJensenXinLi, 4198) \
  X(ModifiedBSpline, 4212) \
  X(NewDataDependentLanczos, 4213) \
  X(JensenDdl, 4214) \
  X(BackprojectedDdl, 4215) \
  X(BackprojectedJddl, 4216) \
  X(StairInterpolation, 4217) \
  X(CreateFloatingPointBuffer, 4220) \
  X(PyramidSimulation, 4227) \
  X(WindowlessXinLi, 4230) \
  X(PseudoInverseEnlargement, 4234) \
  X(OldDataDependentLanczos, 4236) \
  X(DrawAvoidanceRemovalRegions, 4251) \
  X(SeamCarving, 4252)
// clang-format on

namespace cmd {
// Expands each pair through ZEP_COMMAND_CONSTANT inside cmd, which gives the cmd::XinLi-style
// names that the command table's rows use.
ZEP_RESIZE_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
