# quarna_snapshot: draws the editor and the themed widgets headless (run it under
# Xvfb) and writes PNG files. It shares its scenes with the snapshot tests.
add_executable(quarna_snapshot
    "${CMAKE_CURRENT_LIST_DIR}/quarna_snapshot.cpp"
    "${PROJECT_SOURCE_DIR}/tests/ui/SnapshotScenes.cpp"
    "${PROJECT_SOURCE_DIR}/tests/ui/GraphScenes.cpp"
    "${PROJECT_SOURCE_DIR}/tests/ui/MatchScenes.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/XErrors.cpp")
target_include_directories(quarna_snapshot PRIVATE "${PROJECT_SOURCE_DIR}/tests/ui" "${PROJECT_SOURCE_DIR}/tests")
quarna_use_shared_code(quarna_snapshot)
