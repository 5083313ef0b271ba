# Assembles the browser page in PAGE from the build's output there (brimvale.js, .wasm and
# .data) and the page's sources in SOURCE: each of the three copied under a name that carries
# its content's hash (a server may let browsers keep those for ever), index.html and sw.js
# filled in with those names, the service worker's version taken from everything it keeps, the
# copies of earlier builds removed, and each file gzip-compressed beside it.
#   cmake -D PAGE=DIR -D SOURCE=DIR -P WebPage.cmake

cmake_policy(SET CMP0057 NEW)  # IN_LIST

set(_kept "./" "brimvale.webmanifest" "favicon.ico" "icon-192.png" "icon-512.png"
          "icon-maskable-512.png")
set(_fresh "")
foreach(_kind js wasm data)
  file(SHA256 "${PAGE}/brimvale.${_kind}" _hash)
  string(SUBSTRING "${_hash}" 0 16 _hash)
  set(_name "brimvale.${_hash}.${_kind}")
  string(TOUPPER "${_kind}" _upper)
  set(BRIMVALE_${_upper} "${_name}")
  if(NOT EXISTS "${PAGE}/${_name}")
    file(COPY_FILE "${PAGE}/brimvale.${_kind}" "${PAGE}/${_name}")
  endif()
  list(APPEND _kept "${_name}")
  list(APPEND _fresh "${_name}")
endforeach()

# Earlier builds' hashed copies.
file(GLOB _hashed "${PAGE}/brimvale.*.*")
foreach(_file IN LISTS _hashed)
  get_filename_component(_base "${_file}" NAME)
  string(REGEX REPLACE "\\.gz$" "" _plain "${_base}")
  if(_plain MATCHES "^brimvale\\.[0-9a-f]+\\.(js|wasm|data)$" AND NOT _plain IN_LIST _fresh)
    file(REMOVE "${_file}")
  endif()
endforeach()

configure_file("${SOURCE}/index.html" "${PAGE}/index.html" @ONLY)
file(COPY_FILE "${SOURCE}/brimvale.webmanifest" "${PAGE}/brimvale.webmanifest" ONLY_IF_DIFFERENT)

# The version: a hash of every file the worker keeps, so that any change makes a new cache.
set(_all "")
foreach(_name IN LISTS _kept)
  if(_name STREQUAL "./")
    set(_name "index.html")
  endif()
  file(SHA256 "${PAGE}/${_name}" _hash)
  string(APPEND _all "${_name} ${_hash}\n")
endforeach()
string(SHA256 BRIMVALE_VERSION "${_all}")
string(SUBSTRING "${BRIMVALE_VERSION}" 0 16 BRIMVALE_VERSION)
list(TRANSFORM _kept PREPEND "\"")
list(TRANSFORM _kept APPEND "\"")
list(JOIN _kept ", " BRIMVALE_FILES)
configure_file("${SOURCE}/sw.js" "${PAGE}/sw.js" @ONLY)

foreach(_name index.html sw.js brimvale.webmanifest favicon.ico ${_fresh})
  execute_process(COMMAND gzip -9 -n -k -f "${PAGE}/${_name}" RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${PAGE}/${_name}")
  endif()
endforeach()
