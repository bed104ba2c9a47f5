# Helpers shared by every folder of the build.

# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# so each area owns its own folder without touching a shared list.
function(zelto_subcarpetas)
  file(GLOB hijos LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT hijos)
  foreach(hijo IN LISTS hijos)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${hijo} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${hijo}/CMakeLists.txt)
      add_subdirectory(${hijo})
    endif()
  endforeach()
endfunction()

# zelto_prueba(nombre FUENTES a.cpp ... [BIBLIOTECAS ...] [ETIQUETA l] [SIN_MAIN])
# A GoogleTest executable. Native builds register each test case on its own;
# under Wine each executable is one CTest test, since every Wine start costs time.
# The label defaults to "unidad" natively and "win32" in the Windows build.
function(zelto_prueba nombre)
  cmake_parse_arguments(P "SIN_MAIN" "ETIQUETA;TIEMPO" "FUENTES;BIBLIOTECAS;DEFINICIONES" ${ARGN})
  add_executable(${nombre} ${P_FUENTES})
  if(P_SIN_MAIN)
    target_link_libraries(${nombre} PRIVATE GTest::gtest GTest::gmock ${P_BIBLIOTECAS})
  else()
    target_link_libraries(${nombre} PRIVATE GTest::gtest_main GTest::gmock ${P_BIBLIOTECAS})
  endif()
  target_compile_definitions(${nombre} PRIVATE ${P_DEFINICIONES})
  if(NOT P_ETIQUETA)
    if(WIN32)
      set(P_ETIQUETA win32)
    else()
      set(P_ETIQUETA unidad)
    endif()
  endif()
  if(NOT P_TIEMPO)
    set(P_TIEMPO 300)
  endif()
  if(WIN32)
    add_test(NAME ${nombre} COMMAND ${nombre})
    set_tests_properties(${nombre} PROPERTIES LABELS ${P_ETIQUETA} TIMEOUT ${P_TIEMPO})
  else()
    gtest_discover_tests(${nombre} PROPERTIES LABELS ${P_ETIQUETA} TIMEOUT ${P_TIEMPO}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
