# Independent judges that tests start (without a shell). Each is passed to the tests as a
# definition; a missing tool leaves it empty and the test that needs it fails.
set(LUMORA_TEST_TOOLS
  DCMDUMP:dcmdump DCMCJPEG:dcmcjpeg DCMCJPLS:dcmcjpls DCMCRLE:dcmcrle
  DCMDJPEG:dcmdjpeg DCMDJPLS:dcmdjpls DCMDRLE:dcmdrle DCMODIFY:dcmodify IMG2DCM:img2dcm CJPEG:cjpeg
  GDCMCONV:gdcmconv GDCMINFO:gdcminfo TIFFINFO:tiffinfo TIFFDUMP:tiffdump
  IDENTIFY:identify CONVERT:convert
  OPJ_COMPRESS:opj_compress OPJ_DECOMPRESS:opj_decompress DUMP2DCM:dump2dcm
  DCMCONV:dcmconv DCMFTEST:dcmftest DCMMKDIR:dcmmkdir DCM2PNM:dcm2pnm DCIODVFY:dciodvfy DCENTVFY:dcentvfy
  XVFB_RUN:xvfb-run IMPORT:import)
# DICOM network peers.
list(APPEND LUMORA_TEST_TOOLS STORESCP:storescp ECHOSCU:echoscu FINDSCU:findscu STORESCU:storescu)
list(APPEND LUMORA_TEST_TOOLS MOVESCU:movescu GETSCU:getscu DCMQRSCP:dcmqrscp DCMQRIDX:dcmqridx)
# DICOMDIR judges.
list(APPEND LUMORA_TEST_TOOLS DCDIRDMP:dcdirdmp)
# Structured report judge.
list(APPEND LUMORA_TEST_TOOLS DSRDUMP:dsrdump)
# Document files.
list(APPEND LUMORA_TEST_TOOLS DCM2PDF:dcm2pdf)
# Retrieve peers of the provider tests.
list(APPEND LUMORA_TEST_TOOLS GETSCU:getscu MOVESCU:movescu DCMPRSCP:dcmprscp)
# A node in a PID namespace of its own.
list(APPEND LUMORA_TEST_TOOLS UNSHARE:unshare)
# Judges of archives, disc images and printed pages.
list(APPEND LUMORA_TEST_TOOLS UNZIP:unzip XORRISO:xorriso ISOINFO:isoinfo PDFTOPPM:pdftoppm PDFINFO:pdfinfo PDFTOTEXT:pdftotext)
set(LUMORA_TEST_TOOL_DEFINITIONS "")
foreach(entry IN LISTS LUMORA_TEST_TOOLS)
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 var)
  list(GET pair 1 exe)
  # Debian's own programs only (a stand-in earlier on PATH is not the real tool).
  find_program(LUMORA_TOOL_${var} ${exe} PATHS /usr/bin /bin NO_DEFAULT_PATH)
  if(NOT LUMORA_TOOL_${var})
    set(LUMORA_TOOL_${var} "")
  endif()
  list(APPEND LUMORA_TEST_TOOL_DEFINITIONS LUMORA_TOOL_${var}="${LUMORA_TOOL_${var}}")
endforeach()
# Python helpers run under Debian's interpreter, whose python3-cryptography apt-get installs.
set(LUMORA_TOOL_PYTHON3 /usr/bin/python3)
list(APPEND LUMORA_TEST_TOOL_DEFINITIONS LUMORA_TOOL_PYTHON3="${LUMORA_TOOL_PYTHON3}")
