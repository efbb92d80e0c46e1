# CLI11 and nlohmann/json from Debian's packages (libcli11-dev,
# nlohmann-json3-dev), copied into a folder of their own so that a cross
# compiler sees them without the host's /usr/include.
if(TARGET tollivan_third_party_headers)
  return()
endif()
set(TOLLIVAN_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
foreach(library CLI nlohmann)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/setup.sh")
  endif()
  file(COPY /usr/include/${library} DESTINATION ${TOLLIVAN_THIRD_PARTY_INCLUDE})
endforeach()
add_library(tollivan_third_party_headers INTERFACE)
target_include_directories(tollivan_third_party_headers SYSTEM INTERFACE ${TOLLIVAN_THIRD_PARTY_INCLUDE})
