# Shared settings for the project's own targets.

# Warnings for every target of the project.
function(k_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(K_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Code that ends up inside a plug-in: no exceptions, no RTTI, hidden symbols.
function(k_plugin_code target)
  k_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti
    -fvisibility=hidden -fvisibility-inlines-hidden -ffunction-sections -fdata-sections)
  # Nothing unwinds through plug-in code, which throws nothing; the tables
  # would be a fifth of every wrapper. Optimised for size: each wrapper a host
  # loads maps its own copy of the code, and the audio path counted no more
  # instructions so (bench/anchors). Calls into libc through the GOT, which is
  # bound at load anyway, without a PLT. Sanitizer builds keep their defaults.
  if(NOT K_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables -Os -fno-plt)
  endif()
endfunction()
