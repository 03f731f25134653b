# Lays out the setup package folder as SetupCFG.xml names it (run at build
# time with -DPKG= -DLIBS= -DWIZARD64= -DSETUP32= -DDRIVER_DIR= -DCONFIG=).
# The language and bitmap libraries come from LIBS (setup_package).  Items
# whose real program lies outside this project are small stand-in files that
# name what they stand for.
#
# The package (`setup_package_layout`, into `build/package`) is laid out as `SetupCFG.xml` names it
# (the printer INF's source disks name `Driver\x64` and `Driver\x32`, which hold the plug-ins, so
# that the INF copied into the install folder with the `Driver` folder can be staged): the program
# and its configuration, `x64\Uninst.exe` and `x32\Uninst.exe` (copies of `Wizard64` and `setup`),
# the language and bitmap libraries, the plug-ins, and small stand-in files for the items whose
# real program lies outside this project.
file(MAKE_DIRECTORY ${PKG})
file(COPY ${LIBS}/ DESTINATION ${PKG})
configure_file(${WIZARD64} ${PKG}/Wizard64.exe COPYONLY)
configure_file(${CONFIG} ${PKG}/SetupCFG.xml COPYONLY)
# The uninstaller is the same build's program under the "uisexe" name.
configure_file(${WIZARD64} ${PKG}/x64/Uninst.exe COPYONLY)
configure_file(${SETUP32} ${PKG}/x32/Uninst.exe COPYONLY)

# The built plug-ins and their language libraries: beside the printer INF, in
# the component groups of both architectures and in the Driver folder's
# architecture subfolders, where the printer INF's source disks put them (the
# Driver folder goes into the install folder, whose INF copy is staged).
file(GLOB plugins ${DRIVER_DIR}/QM-L740*.dll)
foreach(p ${plugins})
  get_filename_component(name ${p} NAME)
  configure_file(${p} ${PKG}/${name} COPYONLY)
  foreach(bits x64 x32)
    configure_file(${p} ${PKG}/${bits}/Driver/${name} COPYONLY)
    configure_file(${p} ${PKG}/Driver/${bits}/${name} COPYONLY)
  endforeach()
endforeach()

# The printer, fax and web-services INFs and the driver-install framework
# module the driver steps load.
if(INF_DIR)
  configure_file(${INF_DIR}/QML740P.inf ${PKG}/QML740P.inf COPYONLY)
  configure_file(${INF_DIR}/QML740F.inf ${PKG}/Driver/QML740F.inf COPYONLY)
  configure_file(${INF_DIR}/QML740EWS.inf ${PKG}/Driver/QML740EWS.inf COPYONLY)
  foreach(bits x64 x32)
    configure_file(${INF_DIR}/QML740S.inf ${PKG}/Scanner/${bits}/QML740S.inf COPYONLY)
  endforeach()
endif()
if(DIFXAPI)
  foreach(bits x64 x32)
    configure_file(${DIFXAPI} ${PKG}/Driver/${bits}/difxapi.dll COPYONLY)
  endforeach()
endif()

# The wireless configuration program the wizard runs (the project's stand-in).
if(WIFI_TOOL)
  foreach(bits x64 x32)
    configure_file(${WIFI_TOOL} ${PKG}/Wifi/${bits}/WifiSetup.exe COPYONLY)
  endforeach()
endif()

# The self-registering modules: the browser plug-in control (with its version
# information appended) and the push-scan library below System32.
if(REGSERVER)
  foreach(bits x64 x32)
    configure_file(${REGSERVER} ${PKG}/${bits}/System32/PushScanReg.dll COPYONLY)
    configure_file(${REGSERVER} ${PKG}/Plugin/${bits}/webctl.ocx COPYONLY)
    execute_process(COMMAND ${RESCOMP} --append ${CONTROL_VERSION} ${PKG}/Plugin/${bits}/webctl.ocx
                    RESULT_VARIABLE appended)
    if(NOT appended EQUAL 0)
      message(FATAL_ERROR "cannot append the control's version information")
    endif()
  endforeach()
endif()

set(stand_ins
  QML740P.inf qml740p.cat QM-L740_en.chm QM-L740_fr.chm uninst.ico QM-L740.dat QM-L740res.dll QM-L740.ini
  vornalm.dll vornapp.dll vornatcp.dll vornafaxdr.dll vornafaxui.dll vornafaxres.dll
  Driver/QML740F.inf Driver/QML740EWS.inf Driver/vornafaxdr.dll Driver/vornafaxui.dll Driver/vornafaxres.dll
  Scan/VornaScan.exe Scan/PushScan.exe Scan/PushMon.exe
  Licence/licence_en.txt Licence/licence_fr.txt Licence/licence_ar.txt Manual/guide_en.pdf Manual/guide_he.pdf)
foreach(bits x64 x32)
  list(APPEND stand_ins
    Driver/${bits}/difxapi.dll Plugin/${bits}/webctl.ocx Wifi/${bits}/WifiSetup.exe
    Tools/${bits}/StatusMon.exe Tools/${bits}/StatusMonRes.dll Scanner/${bits}/QML740S.inf
    ${bits}/Twain/vornads.ds ${bits}/System32/vornalm.dll ${bits}/System32/vornatcp.dll
    ${bits}/Driver/QM-L740.dat ${bits}/Driver/QM-L740res.dll ${bits}/Driver/QM-L740.ini ${bits}/Driver/vornapp.dll
    ${bits}/Driver/vornafaxdr.dll ${bits}/Driver/vornafaxui.dll ${bits}/Driver/vornafaxres.dll
    Driver/${bits}/QM-L740.dat Driver/${bits}/QM-L740res.dll Driver/${bits}/QM-L740.ini)
endforeach()
foreach(item ${stand_ins})
  # A stand-in the build owns is written once; one the driver steps give real
  # content to is left as they made it.
  if(NOT EXISTS ${PKG}/${item})
    file(WRITE ${PKG}/${item} "stand-in for ${item}\n")
  endif()
endforeach()
