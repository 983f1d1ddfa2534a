# Layering check: every #include "..." in the source folders under ROOT, and every project header it reaches in
# turn through the headers it includes, must name a folder its own folder may use; the folders' static libraries
# (tessaloom_folder_library) must not depend on each other in a cycle.
# Run as `cmake -DROOT=<project folder> -P CheckLayering.cmake`; lists every violation and fails on any.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<project folder> -P CheckLayering.cmake")
endif()

# Project folders an include may name; any other quoted include is a system or SDK header.
set(project_folders app bench controllers core engine fuzz params platform storage tests tools ui vst3)

# Rules by source folder, the most specific folder first. ALLOW lists the folders (or single headers) an include may
# start with; DENY lists those it may not, everything else being allowed. A folder without a rule may include anything.
set(rule_folders controllers/kelvaro controllers engine storage params ui/editor/host ui/editor/cards
    ui/editor/attachments ui/editor ui/panels ui/controls ui platform core)
set(controllers/kelvaro_ALLOW controllers/kelvaro/ platform/os/)
# Controllers move parameters; they never reach the plug-in class.
set(controllers_ALLOW controllers/ params/ platform/)
# The FFT adapter (platform/pffft) is plain maths over FFTW with no window, file or host behind it. The modulation
# destinations' ids are plain constants that the parameter model keys its destination table by.
set(engine_ALLOW engine/ storage/ platform/pffft/ params/ModDestinationIds.h)
set(storage_ALLOW storage/ platform/os/ platform/pffft/)
set(params_ALLOW params/)
# The modulation-destination table (with the plain ids it is keyed by) is shared by the engine and the panels that
# show it; a controller binding's source by the controller library and the controllers panel; a sample buffer's
# waveform overview (with the zero-page storage it is kept in) by the buffers that fill it and the display that
# draws it. These headers hold plain types only.
set(ui_ALLOW ui/ platform/visage/ platform/os/ engine/modulation/ModDestinations.h params/ModDestinationIds.h
    controllers/kelvaro/BindingSource.h storage/WaveformOverview.h storage/SampleChannel.h)
# The controls lie below the panels and the panels below the editor: neither knows the editor, its cards, the
# parameters or the plug-in; each takes the UI's plain headers.
set(ui/controls_ALLOW ui/controls/ platform/visage/ platform/os/ engine/modulation/ModDestinations.h
    params/ModDestinationIds.h controllers/kelvaro/BindingSource.h storage/WaveformOverview.h storage/SampleChannel.h)
set(ui/panels_ALLOW ui/controls/ ui/panels/ platform/visage/ platform/os/ engine/modulation/ModDestinations.h
    params/ModDestinationIds.h controllers/kelvaro/BindingSource.h storage/WaveformOverview.h storage/SampleChannel.h)
# The editor binds controls to parameters, so it also knows the parameter indices and which parameter each
# modulation destination moves; it reaches the plug-in only through its plug-in link, which hands it the plug-in's
# display snapshot and takes its messages by the tags the plug-in answers.
set(ui/editor_ALLOW ui/ platform/visage/ platform/os/ engine/modulation/ModDestinations.h params/ModDestinationIds.h
    controllers/kelvaro/BindingSource.h storage/WaveformOverview.h storage/SampleChannel.h params/EParams.h
    params/ModDestinationParams.h core/DisplaySnapshot.h core/EditorMessageTags.h)
# The cards lie below the editor root: each knows its controls, the plug-in link, the layer focus and the popup
# host it is handed, and the small frames and placement rules the root shares, never the root itself. The
# attachments, which bind controls to parameters, know the controls and panels, the parameter indices, the display
# snapshot, the link and the card context, never a card or the root.
set(ui/editor/cards_ALLOW ui/controls/ ui/panels/ ui/editor/cards/ ui/editor/attachments/ ui/editor/PluginLink.h
    ui/editor/EditorFrames.h ui/editor/FrameSetters.h ui/editor/FrameStrip.h ui/editor/layout/LayoutRules.h
    ui/editor/layout/Divider.h platform/visage/ platform/os/ engine/modulation/ModDestinations.h
    params/ModDestinationIds.h controllers/kelvaro/BindingSource.h storage/WaveformOverview.h storage/SampleChannel.h
    params/EParams.h params/ModDestinationParams.h core/DisplaySnapshot.h core/EditorMessageTags.h)
set(ui/editor/attachments_ALLOW ui/controls/ ui/panels/ ui/editor/attachments/ ui/editor/cards/CardContext.h
    ui/editor/PluginLink.h platform/visage/ platform/os/ params/EParams.h core/DisplaySnapshot.h
    engine/modulation/ModDestinations.h params/ModDestinationIds.h controllers/kelvaro/BindingSource.h
    storage/WaveformOverview.h storage/SampleChannel.h)
# Hosting builds the editor into the plug-in's window and wires it to the plug-in (a plug-in of our framework), its
# presets and controllers (and the periodic worker the plug-in and its controllers run).
set(ui/editor/host_ALLOW ui/ core/ params/ controllers/ engine/ storage/ platform/iplug/ platform/worker/
    platform/visage/ platform/os/)
set(platform_ALLOW platform/)
# The plug-in never names its editor: the deliverables hand it the editor's factory.
set(core_ALLOW core/ params/ controllers/ engine/ storage/ platform/)

# A rule entry ending in "/" admits its whole folder; any other entry admits that one header.
function(starts_with_any text prefixes result)
  foreach(prefix ${prefixes})
    string(FIND "${text}" "${prefix}" at)
    if((prefix MATCHES "/$" AND at EQUAL 0) OR text STREQUAL prefix)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# The project headers a file includes, as written (from the project root); read once per file. A header that does
# not exist includes nothing.
function(project_includes file result)
  get_property(known GLOBAL PROPERTY "includes:${file}" SET)
  if(NOT known)
    set(found "")
    if(EXISTS ${ROOT}/${file} AND NOT IS_DIRECTORY ${ROOT}/${file})
      file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
        string(REGEX REPLACE "/.*$" "" first "${included}")
        if(first IN_LIST project_folders)
          list(APPEND found ${included})
        endif()
      endforeach()
    endif()
    set_property(GLOBAL PROPERTY "includes:${file}" "${found}")
  endif()
  get_property(found GLOBAL PROPERTY "includes:${file}")
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Whether the rule of `folder` admits an include.
function(folder_admits folder included result)
  if(DEFINED ${folder}_ALLOW)
    starts_with_any("${included}" "${${folder}_ALLOW}" ok)
  else()
    starts_with_any("${included}" "${${folder}_DENY}" denied)
    if(denied)
      set(ok FALSE)
    else()
      set(ok TRUE)
    endif()
  endif()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(top ${project_folders})
  if(top STREQUAL "tests" OR top STREQUAL "bench" OR top STREQUAL "fuzz")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.cpp
       ${ROOT}/${top}/*.c ${ROOT}/${top}/*.inc)
  foreach(file ${files})
    set(folder "")
    foreach(candidate ${rule_folders})
      string(FIND "${file}" "${candidate}/" at)
      if(at EQUAL 0)
        set(folder ${candidate})
        break()
      endif()
    endforeach()
    set(reached "")
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      string(REGEX REPLACE "/.*$" "" first "${included}")
      get_filename_component(own_dir ${ROOT}/${file} DIRECTORY)
      if(NOT first IN_LIST project_folders)
        # Includes are written from the project root; one that only resolves beside the file hides its folder.
        if(EXISTS ${own_dir}/${included})
          list(APPEND violations "${file}: \"${included}\" is relative to its folder; write it from the project root")
        endif()
        continue()
      endif()
      if(folder STREQUAL "")
        continue()
      endif()
      folder_admits(${folder} "${included}" ok)
      if(NOT ok)
        list(APPEND violations "${file}: ${folder}/ may not include \"${included}\"")
        continue()
      endif()
      # What an admitted header includes in turn reaches this file as well.
      set(pending "")
      project_includes("${included}" pending)
      while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST reached)
          continue()
        endif()
        list(APPEND reached ${header})
        folder_admits(${folder} "${header}" ok)
        if(NOT ok)
          list(APPEND violations "${file}: ${folder}/ may not include \"${header}\" (through \"${included}\")")
        endif()
        project_includes("${header}" next)
        list(APPEND pending ${next})
      endwhile()
    endforeach()
  endforeach()
endforeach()

# Library dependencies: peel off every library whose project dependencies are all peeled; what is left holds a cycle.
set(libraries "")
foreach(top ${project_folders})
  if(top STREQUAL "tests" OR top STREQUAL "bench" OR top STREQUAL "fuzz")
    continue()
  endif()
  file(GLOB_RECURSE lists ${ROOT}/${top}/CMakeLists.txt)
  foreach(list_file ${lists})
    file(READ ${list_file} text)
    string(REGEX MATCHALL "tessaloom_folder_library\\([^)]*\\)" calls "${text}")
    foreach(call ${calls})
      string(REGEX REPLACE "[ \t\r\n]+" ";" words "${call}")
      list(GET words 0 first)
      string(REGEX REPLACE "^tessaloom_folder_library\\(" "" name "${first}")
      list(FIND words DEPS at)
      set(deps "")
      if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(SUBLIST words ${at} -1 deps)
        list(TRANSFORM deps REPLACE "\\)$" "")
      endif()
      list(APPEND libraries ${name})
      set(${name}_DEPS ${deps})
    endforeach()
  endforeach()
endforeach()
set(remaining ${libraries})
set(progress TRUE)
while(remaining AND progress)
  set(progress FALSE)
  foreach(lib ${remaining})
    set(blocked FALSE)
    foreach(dep ${${lib}_DEPS})
      if(dep IN_LIST remaining AND NOT dep STREQUAL lib)
        set(blocked TRUE)
      endif()
    endforeach()
    if(NOT blocked)
      list(REMOVE_ITEM remaining ${lib})
      set(progress TRUE)
    endif()
  endforeach()
endwhile()
if(remaining)
  list(JOIN remaining " " text)
  list(APPEND violations "libraries depend on each other in a cycle: ${text}")
endif()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Layering violations:\n${text}")
endif()
