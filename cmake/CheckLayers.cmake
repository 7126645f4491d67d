# The layers' include rules: bignum/ and hash/ stand alone, host/ knows no RSA, rsa/ builds on all
# three (of bignum/ only on the headers named below), keys/ on the component, envelope/ on the
# component and never on the tool, and a public header includes only other public headers (so an
# installed tree is complete).
#   cmake -DSOURCE_DIR=... "-DPUBLIC_HEADERS=a.h;b.h" -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_bignum bignum)
set(allowed_hash hash)
set(allowed_host host)
set(allowed_rsa bignum hash host rsa)
set(allowed_envelope bignum hash host rsa envelope)
set(allowed_keys bignum hash host rsa keys)
# The arithmetic's headers that rsa/ may use: its API (digit arrays, the Montgomery contexts and
# exponentiations, the constant-time helpers and the declassification marks). Its internals (kernels,
# kernel choice, work-area helpers) stay behind that API.
set(rsa_bignum_headers bignum/BigNum.h bignum/Digit.h bignum/Montgomery.h bignum/ConstantTime.h
    bignum/ConstantTimeLimbs.h bignum/Declassify.h)
set(problems "")
foreach(layer bignum hash host rsa keys envelope)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX REPLACE "/.*" "" folder "${header}")
      if(NOT folder IN_LIST allowed_${layer})
        list(APPEND problems "${file} includes ${header}: ${layer}/ may use only ${allowed_${layer}}")
      endif()
      if(layer STREQUAL "rsa" AND folder STREQUAL "bignum" AND NOT header IN_LIST rsa_bignum_headers)
        list(JOIN rsa_bignum_headers ", " names)
        list(APPEND problems "${file} includes ${header}: rsa/ may use only these headers of the arithmetic: ${names}")
      endif()
      if(file IN_LIST PUBLIC_HEADERS AND NOT header IN_LIST PUBLIC_HEADERS)
        list(APPEND problems "${file} is public but includes the internal header ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layering broken:\n  ${text}")
endif()
message(STATUS "layers and public headers are self-contained")
