# Gaussian and Motion Blur headlessly, file to file: the Gaussian beside an independent
# tool's Gaussian blur of the same file (interior), the motion blur of the centre cell
# alone byte for byte the input. Prints SKIP (the test counts as skipped) when the peer
# is missing.
include(${CMAKE_CURRENT_LIST_DIR}/../../support/peer_compare.cmake)
zep_peer_start()

# A smooth but busy 8-bit picture, the same every run.
zep_plasma_picture(${WORK}/in.png 201x143 5 green-yellow)

set(IN ${WORK}/in.png)
set(OUT ${WORK}/out.png)
set(SAME ${WORK}/same.png)
zep_run_configured(${SCRIPT} blur)

execute_process(COMMAND ${COMPARE} -metric AE ${WORK}/in.png ${WORK}/same.png null:
                ERROR_VARIABLE differing)
if(NOT differing STREQUAL "0")
  message(FATAL_ERROR "motion blur of the centre cell alone changed ${differing} pixels")
endif()

execute_process(COMMAND ${CONVERT} ${WORK}/in.png -gaussian-blur 0x2 -depth 8
                        PNG24:${WORK}/peer.png RESULT_VARIABLE rc)
# The borders differ by rule (renormalised here, reflected there): 8 pixels are left out.
zep_expect_psnr(${WORK} out peer 185x127+8+8 40)
