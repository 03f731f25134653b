# Moved to tools/QmResources.cmake; this forwarder stays only while a build
# file still includes the old path.
include(${CMAKE_SOURCE_DIR}/tools/QmResources.cmake)
