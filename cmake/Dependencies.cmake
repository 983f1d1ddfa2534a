# Debian packages the project builds on (installed by scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# FFTW's process-wide planner lock (fftwf_make_planner_thread_safe) is in its threads library, which has no .pc file.
find_library(FFTW3F_THREADS_LIBRARY fftw3f_threads HINTS ${FFTW3F_LIBRARY_DIRS} REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
find_package(nlohmann_json REQUIRED)
find_path(STB_INCLUDE_DIR stb_image_write.h PATHS /usr/include/stb REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

set(VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
    CACHE PATH "VST3 SDK folder (from Debian's juce-modules-source-data)")
if(NOT EXISTS ${VST3_SDK_DIR}/pluginterfaces/base/funknown.h)
  message(FATAL_ERROR "VST3 SDK not found in ${VST3_SDK_DIR}: install the Debian package juce-modules-source-data "
                      "(scripts/setup does)")
endif()

foreach(font /usr/share/fonts/truetype/lato/Lato-Regular.ttf
             /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Font ${font} missing: install fonts-lato and fonts-jetbrains-mono (scripts/setup does)")
  endif()
endforeach()
