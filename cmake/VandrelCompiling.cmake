# How every target compiles; included before the first target.

# Debug information stays beside the objects (.dwo): the many test programs link much faster.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(APPEND CMAKE_CXX_FLAGS_RELWITHDEBINFO " -gsplit-dwarf")
  string(APPEND CMAKE_C_FLAGS_RELWITHDEBINFO " -gsplit-dwarf")
endif()

# ccache caches a compile that reads a precompiled header (VandrelBuildSpeed.cmake) only when
# told that the header's macros and time stamps do not matter.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# GMime and libsecret ask for _LARGEFILE64_SOURCE and -pthread (_REENTRANT), and a precompiled
# header serves only code compiled with the same such macros: every target gets them (on
# 64-bit glibc systems they only name more functions).
add_compile_definitions(_LARGEFILE64_SOURCE)
add_compile_options(-pthread)
