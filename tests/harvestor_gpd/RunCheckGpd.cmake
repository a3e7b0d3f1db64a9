# Takes an inventory of the printers in FIXTURE with the HARVESTOR program in a fresh WORK folder,
# then runs the GPD fragment check CHECK (with PYTHON) on the inventory it wrote. A program of a cross
# build runs through its EMULATOR.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env HARVESTOR_FIXTURE=${FIXTURE} ${EMULATOR} ${HARVESTOR}
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status
    OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "harvestor exited with ${status}")
endif()
if(NOT EXISTS "${WORK}/nuvprintersdata.xml")
    message(FATAL_ERROR "harvestor wrote no nuvprintersdata.xml")
endif()
execute_process(
    COMMAND ${PYTHON} ${CHECK} nuvprintersdata.xml
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the GPD fragment check failed (exit code ${status})")
endif()
