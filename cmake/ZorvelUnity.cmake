# Batches of a unity build (CMAKE_UNITY_BUILD, on in the `ci` presets).
#
# A target's sources are compiled together folder by folder, at most ZORVEL_UNITY_BATCH_SIZE to a
# batch: the sources of one folder share their helpers and their test support headers, while
# sources of different folders often name their file-local helpers alike. Generated sources
# (the compiled QML) are batched by their folder too. A source that must stay alone sets
# SKIP_UNITY_BUILD_INCLUSION.
#
# Most of a batch's time is the code generated for the templates it instantiates (Asio's
# coroutines, Beast, nlohmann-json, GoogleTest), once per batch: a folder compiled as one batch
# instead of two generates it once (the application's account tests: 73 s of processor time in
# two batches, 59 s in one). 16 keeps almost every folder in one batch and the longest step
# short enough for a build on more cores. A target whose sources of one folder name their
# file-local helpers alike sets the target property ZORVEL_UNITY_BATCH_SIZE to a smaller size.
set(ZORVEL_UNITY_BATCH_SIZE 16 CACHE STRING "Most sources of one folder compiled together in a unity build")

function(_zorvel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zorvel_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top-level CMakeLists.txt.
function(zorvel_unity_batches_by_folder)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  _zorvel_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(batch_size ${target} ZORVEL_UNITY_BATCH_SIZE)
    if(NOT batch_size)
      set(batch_size ${ZORVEL_UNITY_BATCH_SIZE})
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # First the sources of each folder, then each folder's sources in even batches.
    set(keys "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      get_filename_component(folder ${path} DIRECTORY)
      string(MD5 key "${folder}")
      string(SUBSTRING ${key} 0 12 key)
      list(APPEND keys ${key})
      list(APPEND files_${key} ${path})
    endforeach()
    list(REMOVE_DUPLICATES keys)
    foreach(key IN LISTS keys)
      list(LENGTH files_${key} count)
      math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
      set(index 0)
      foreach(path IN LISTS files_${key})
        math(EXPR batch "${index} * ${batches} / ${count}")
        math(EXPR index "${index} + 1")
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                    PROPERTIES UNITY_GROUP "${key}_${batch}")
      endforeach()
      unset(files_${key})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()
