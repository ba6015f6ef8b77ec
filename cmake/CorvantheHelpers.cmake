# Each folder is one static library made of every .cpp/.h in it, so that new units need no
# edit of a shared list.
function(corvanthe_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# Every tests/<folder>/tst_<name>.cpp is one Qt Test executable registered with CTest.
# Tests run offscreen with a home, configuration and data folder of their own, so that
# no test touches the real user's files, and with a session bus address that leads nowhere, so
# that none reaches the user's desktop session or keychain. The tests named in KEYCHAIN run on a
# private keychain session instead (tools/keychain-session.sh): once with gnome-keyring unlocked,
# and once, as <test>_nokeychain, with no Secret Service on the bus.
function(corvanthe_tests folder)
  cmake_parse_arguments(ARG "" "" "LINK;KEYCHAIN" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helper_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(session ${CMAKE_SOURCE_DIR}/tools/keychain-session.sh)
  foreach(src IN LISTS tests)
    get_filename_component(tname ${src} NAME_WE)
    set(target ${folder}_${tname})
    add_executable(${target} ${src} ${helpers})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LINK} Qt6::Test)
    if(tname IN_LIST ARG_KEYCHAIN)
      add_test(NAME ${target} COMMAND bash ${session} unlocked $<TARGET_FILE:${target}>)
      add_test(NAME ${target}_nokeychain COMMAND bash ${session} missing $<TARGET_FILE:${target}>)
      set(names ${target} ${target}_nokeychain)
    else()
      add_test(NAME ${target} COMMAND ${target})
      set(names ${target})
    endif()
    foreach(name IN LISTS names)
      set(home ${CMAKE_BINARY_DIR}/testhome/${name})
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvanthe-tests-have-no-session-bus;CORVANTHE_SOURCE_DIR=${CMAKE_SOURCE_DIR};CORVANTHE_BUILD_DIR=${CMAKE_BINARY_DIR}"
        TIMEOUT 300)
    endforeach()
  endforeach()
endfunction()
