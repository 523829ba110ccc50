# The public keys built into the programs:
#   HM_OPERATOR_PUBLIC_KEY    the operator's manifest and installer signatures,
#                             checked by the micro-client (Haulmark, hmfetch);
#                             a list of DER files while a key is being changed
#   HM_PACKAGE_PUBLIC_KEY     the plug-in's package signatures (one file)
#   HM_PAGE_CHECK_PUBLIC_KEY  the page-check service's signed answers, checked
#                             by the plug-in (one file)
# Each must be given, unless HM_DEMO_KEYS is ON: then a key not given is the
# repository's demo key (keys/, plugin/keys/), and the build says so.
#
# A key is read in whatever form it comes (DER or PEM, a public or a private
# key, SubjectPublicKeyInfo or PKCS#1) and built in as DER
# SubjectPublicKeyInfo. A demo key is recognised by that public key, whatever
# its form and whichever option names it (the demo package key given as the
# operator key is a demo key too).
option(HM_DEMO_KEYS "Use the repository's demo/test signing keys for keys not given (never for a release)" OFF)
set(HM_OPERATOR_PUBLIC_KEY "" CACHE STRING
    "DER public key(s) of the operator, built into the micro-client (a ;-list accepts each)")
set(HM_PACKAGE_PUBLIC_KEY "" CACHE FILEPATH "public key built into the plug-in for package signatures")
set(HM_PAGE_CHECK_PUBLIC_KEY "" CACHE FILEPATH "public key built into the plug-in for the page check's answers")

set(HM_DEMO_OPERATOR_KEY ${CMAKE_SOURCE_DIR}/keys/demo_operator_key.pub.der)
set(HM_DEMO_PACKAGE_KEY ${CMAKE_SOURCE_DIR}/plugin/keys/demo_package_key.pub.der)
set(HM_DEMO_PAGE_CHECK_KEY ${CMAKE_SOURCE_DIR}/plugin/keys/demo_page_check_key.pub.der)
find_program(HM_OPENSSL openssl NO_CMAKE_FIND_ROOT_PATH)

# hm_public_key_der(<file> <out>): the DER SubjectPublicKeyInfo of the key in
# <file> (any of the forms above), written to <out>; fails configuring when
# the file holds no key openssl can read.
function(hm_public_key_der file out)
  if(NOT HM_OPENSSL)
    # Without openssl only DER SubjectPublicKeyInfo is taken as it is.
    configure_file(${file} ${out} COPYONLY)
    return()
  endif()
  foreach(form "pkey;-pubin;-inform;DER" "pkey;-pubin;-inform;PEM" "pkey;-inform;DER" "pkey;-inform;PEM"
               "rsa;-RSAPublicKey_in;-inform;DER" "rsa;-RSAPublicKey_in;-inform;PEM")
    execute_process(COMMAND ${HM_OPENSSL} ${form} -in ${file} -pubout -outform DER -out ${out}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${file}: not a public or private key that openssl can read")
endfunction()

set(HM_KEY_DIR ${CMAKE_BINARY_DIR}/keys)
file(MAKE_DIRECTORY ${HM_KEY_DIR})
set(HM_DEMO_KEY_HEXES "")
foreach(demo ${HM_DEMO_OPERATOR_KEY} ${HM_DEMO_PACKAGE_KEY} ${HM_DEMO_PAGE_CHECK_KEY})
  file(READ ${demo} demoBytes HEX)
  list(APPEND HM_DEMO_KEY_HEXES ${demoBytes})
endforeach()

# Sets HM_<kind>_KEY_FILES (the DER forms, in the build tree) and, when a demo
# key is among them, HM_USES_DEMO_KEYS.
function(hm_resolve_key kind)
  set(given ${HM_${kind}_PUBLIC_KEY})
  set(demo ${HM_DEMO_${kind}_KEY})
  if(NOT given)
    if(NOT HM_DEMO_KEYS)
      message(FATAL_ERROR "HM_${kind}_PUBLIC_KEY is not set. Give the public key "
              "(hmsign keygen PRIVATE.pem PUBLIC.der), or configure a test build with "
              "-DHM_DEMO_KEYS=ON to use the repository's demo key.")
    endif()
    set(given ${demo})
  endif()
  set(files "")
  set(index 0)
  foreach(f ${given})
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "HM_${kind}_PUBLIC_KEY: no such file ${f}")
    endif()
    string(TOLOWER "${kind}_${index}.der" name)
    set(der ${HM_KEY_DIR}/${name})
    hm_public_key_der(${f} ${der})
    file(READ ${der} bytes HEX)
    list(FIND HM_DEMO_KEY_HEXES "${bytes}" demoIndex)
    if(NOT demoIndex EQUAL -1)
      if(NOT HM_DEMO_KEYS)
        message(FATAL_ERROR "HM_${kind}_PUBLIC_KEY is one of the repository's demo keys (${f}): "
                "configure with -DHM_DEMO_KEYS=ON for a test build, or give the real key.")
      endif()
      set(HM_USES_DEMO_KEYS ON PARENT_SCOPE)
      message(STATUS "demo signing key (${kind}): ${f}: not for release")
    endif()
    list(APPEND files ${der})
    math(EXPR index "${index} + 1")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${given})
  set(HM_${kind}_KEY_FILES ${files} PARENT_SCOPE)
endfunction()

set(HM_USES_DEMO_KEYS OFF)
hm_resolve_key(OPERATOR)
hm_resolve_key(PACKAGE)
hm_resolve_key(PAGE_CHECK)
foreach(kind PACKAGE PAGE_CHECK)
  list(LENGTH HM_${kind}_KEY_FILES keyCount)
  if(NOT keyCount EQUAL 1)
    message(FATAL_ERROR "HM_${kind}_PUBLIC_KEY takes one key file")
  endif()
endforeach()

# hm_key_source(<out.cpp> <function> <file>...): a C++ source defining
# `std::vector<std::string> hm::<function>()` with the files' bytes, and
# `bool hm::<function>AreDemo()` telling whether a demo key is among them.
function(hm_key_source out function)
  set(items "")
  set(isDemo false)
  foreach(f ${ARGN})
    file(READ ${f} hex HEX)
    list(FIND HM_DEMO_KEY_HEXES "${hex}" demoIndex)
    if(NOT demoIndex EQUAL -1)
      set(isDemo true)
    endif()
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(APPEND items "      std::string(\"${escaped}\", ${size}),\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated by cmake/Keys.cmake from DER public key files.
#include <string>
#include <vector>

namespace hm {

std::vector<std::string> ${function}() {
  return {
${items}  };
}

bool ${function}AreDemo() { return ${isDemo}; }

}  // namespace hm
" @ONLY)
endfunction()
