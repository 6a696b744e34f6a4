/*
 * Lists the Layer menu's 25 commands as X(Name, number) rows in ascending number order, from 4015
 * to 4273, which ZEP_COMMAND_MENUS files under Layer; the expansion below defines one cmd::
 * CommandId constant per row.
 */
#pragma once
// The commands of the Layer menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_LAYER_COMMAND_IDS(X) \
  X(CreateSecondLayer, 4015) \
  X(ExchangeLayers, 4016) \
  X(TopLayerEqualsBottomLayer, 4017) \
  X(AddSubtractLayers, 4052) \
  X(ToggleNormalView, 4057) \
  X(InterpolateExtrapolateLayers, 4058) \
  X(ShowCombined, 4083) \
  X(ShowDifference, 4084) \
  X(MatchCanvasSizes, 4088) \
  X(LsMatch2, 4092) \
  X(MaskOr, 4137) \
  X(MaskAnd, 4138) \
  X(LadMatch1, 4139) \
  X(Minimum, 4140) \
  X(Maximum, 4141) \
  X(DifferenceStatistics, 4160) \
  X(GradientLensBlur, 4184) \
  X(LsMatch1, 4219) \
  X(TilingTopIntoBottom, 4228) \
  X(BlockAlignLayers, 4242) \
  X(WaveletMatch, 4244) \
  X(MatchLevels, 4246) \
  X(SeamlessCloning, 4253) \
  X(CombineSharpestFeatures, 4256) \
  X(MaskExclusiveOr, 4273)
// clang-format on

namespace cmd {
ZEP_LAYER_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
