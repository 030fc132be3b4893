# Precompiled headers for the Qt- and GoogleTest-heavy parts of the build: their headers cost
# most of a translation unit's front end. The sets are kept to the few headers that most
# sources include, because a larger set costs more to load than it saves.
#
# LUMORA_PCH=OFF builds without them, which shows a source that forgets an include.
option(LUMORA_PCH "Use precompiled headers" ON)

set(LUMORA_PCH_STD <algorithm> <cstdint> <cstring> <filesystem> <functional> <memory> <string> <vector>)
set(LUMORA_PCH_QT
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit>
  <QPushButton> <QTableView> <QVBoxLayout>)
set(LUMORA_PCH_TEST <gtest/gtest.h>)

# lumora_qt_pch(<target> [WHERE <regex>]): the Qt Widgets set for the target's sources whose
# path matches the regex (every source when none is given). Generated sources (resources) go
# without: they include no Qt worth it, and loading the header costs about what parsing
# <QString> alone does.
function(lumora_qt_pch target)
  cmake_parse_arguments(ARG "" "WHERE" "" ${ARGN})
  if(NOT LUMORA_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${LUMORA_PCH_STD} ${LUMORA_PCH_QT})
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(without)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" generated)
    if(generated OR (ARG_WHERE AND NOT source MATCHES "${ARG_WHERE}"))
      list(APPEND without "${source}")
    endif()
  endforeach()
  if(without)
    set_source_files_properties(${without} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
