# AddressSanitizer and UndefinedBehaviorSanitizer build: every target, tests included, is compiled
# and linked with both, and the first report ends the process, so a test run passes only when no
# sanitizer finding occurred. Included before any target is defined. scripts/sanitize.sh builds
# and tests this configuration.

option(NODESTAMP_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NODESTAMP_SANITIZE)
  set(_nodestamp_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                                -fno-omit-frame-pointer)
  add_compile_options(${_nodestamp_sanitize_flags})
  add_link_options(${_nodestamp_sanitize_flags})
endif()

# ThreadSanitizer build, for the tests labelled "threads" (the units that run work on several
# threads). It cannot be combined with the build above, nor with static linking; scripts/tsan.sh
# builds and runs it.
option(NODESTAMP_TSAN "Build everything with ThreadSanitizer" OFF)

if(NODESTAMP_TSAN)
  if(NODESTAMP_SANITIZE)
    message(FATAL_ERROR "NODESTAMP_TSAN and NODESTAMP_SANITIZE cannot be combined")
  endif()
  set(_nodestamp_tsan_flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_nodestamp_tsan_flags})
  add_link_options(${_nodestamp_tsan_flags})
endif()
