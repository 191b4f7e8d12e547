# One configuration target for every target of ours.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_package(Threads REQUIRED)

add_library(tuvek_config INTERFACE)
target_compile_features(tuvek_config INTERFACE cxx_std_20)
target_compile_options(tuvek_config INTERFACE -Wall -Wextra -Wpedantic)
# The scripts build with this on, so a new warning fails CI instead of piling up.
option(TUVEK_WARNINGS_AS_ERRORS "Treat compiler warnings in our code as errors" OFF)
if(TUVEK_WARNINGS_AS_ERRORS)
  target_compile_options(tuvek_config INTERFACE -Werror)
endif()
target_compile_definitions(tuvek_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

# Adds every test folder (tests/<area>/CMakeLists.txt) or bench folder that exists.
function(tuvek_add_subfolders parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${parent} ${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${parent}/${child} AND EXISTS ${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A second build of everything under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/build.sh sanitize); any report fails the program that made it.
option(TUVEK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TUVEK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
