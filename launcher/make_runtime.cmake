# Makes the Java runtime folder of an app bundle from the machine's JDK.
#   cmake -DJDK=<JDK home> -DDEST=<bundle>/Contents/runtime -P make_runtime.cmake
# Contents/Home links to every entry of the JDK; its lib folder is a folder of its own that links
# to every entry of the JDK's lib folder and adds libjli.dylib, the name under which the launcher
# loads the runtime's launcher library (the JDK's libjli.so). The JDK's launcher library finds its
# runtime from its own resolved location, so the JVM runs from the JDK itself.
foreach(variable JDK DEST)
    if(NOT ${variable})
        message(FATAL_ERROR "make_runtime.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT EXISTS "${JDK}/lib/libjli.so")
    message(FATAL_ERROR "${JDK} has no lib/libjli.so; is it a JDK?")
endif()

file(REMOVE_RECURSE "${DEST}")
set(home "${DEST}/Contents/Home")
file(MAKE_DIRECTORY "${home}/lib")

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${JDK}" "${JDK}/*")
foreach(entry IN LISTS entries)
    if(NOT entry STREQUAL "lib")
        file(CREATE_LINK "${JDK}/${entry}" "${home}/${entry}" SYMBOLIC)
    endif()
endforeach()

file(GLOB libraries LIST_DIRECTORIES true RELATIVE "${JDK}/lib" "${JDK}/lib/*")
foreach(entry IN LISTS libraries)
    file(CREATE_LINK "${JDK}/lib/${entry}" "${home}/lib/${entry}" SYMBOLIC)
endforeach()
file(CREATE_LINK "${JDK}/lib/libjli.so" "${home}/lib/libjli.dylib" SYMBOLIC)
