cmake_minimum_required(VERSION 3.25)
# Fails when the DLL imports anything but system DLLs (say a zlib or mingw
# runtime DLL that no Windows machine has). bcrypt.dll is libarchive's source
# of random bytes on Windows.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(system advapi32.dll bcrypt.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll
    user32.dll windowscodecs.dll)
foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" name "${line}")
    string(TOLOWER "${name}" name)
    if(NOT name IN_LIST system)
        message(FATAL_ERROR "${DLL} imports ${name}")
    endif()
endforeach()
message(STATUS "imports: ${imports}")
