# Warnings, sanitizers and fuzzing coverage, set on each of quendal's own
# targets rather than for the whole build, so that none of them reaches a
# project that embeds quendal.

# quendal_apply_flags(DIR): every target made in DIR and below it.
function(quendal_apply_flags dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    endif()
    if(QUENDAL_SANITIZE)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
      # Whatever links a sanitized library needs the sanitizers' runtime.
      if(type MATCHES "LIBRARY")
        target_link_options(${target} INTERFACE $<BUILD_INTERFACE:-fsanitize=address,undefined>)
      endif()
    endif()
    if(QUENDAL_TSAN)
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=thread)
      if(type MATCHES "LIBRARY")
        target_link_options(${target} INTERFACE $<BUILD_INTERFACE:-fsanitize=thread>)
      endif()
    endif()
    if(QUENDAL_FUZZ)
      # Coverage for libFuzzer everywhere; only the fuzz targets link its main().
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                             -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
      if(type MATCHES "LIBRARY")
        target_link_options(${target} INTERFACE $<BUILD_INTERFACE:-fsanitize=address,undefined>)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quendal_apply_flags("${subdir}")
  endforeach()
endfunction()
