# Start-up layout of kelvra in the optimised builds (no sanitizer): relative
# relocations packed, and the code that short commands run (start, parse,
# processor registration, answer) kept together in a few pages instead of
# spread over the program (list: kelvra-startup.ld). The program stays
# position independent, so address randomisation stays.
set(KV_STARTUP_LAYOUT OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND NOT SANITIZE AND NOT TSAN)
  set(KV_STARTUP_LAYOUT ON)
endif()

# Each function in its own section, so the link can place it (kelvra folders).
macro(kv_startup_code_sections)
  if(KV_STARTUP_LAYOUT)
    add_compile_options(-ffunction-sections)
  endif()
endmacro()

# Link options of the kelvra program.
function(kv_startup_layout target)
  if(KV_STARTUP_LAYOUT)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs
                        -Wl,-T,${PROJECT_SOURCE_DIR}/cmake/kelvra-startup.ld)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/kelvra-startup.ld)
  endif()
endfunction()
