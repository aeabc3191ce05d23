# format-check fails when a tracked C++ file differs from .clang-format; format rewrites them.
add_custom_target(format-check
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/format --check
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "Checking C++ formatting")
add_custom_target(format
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/format
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "Formatting C++ sources")
