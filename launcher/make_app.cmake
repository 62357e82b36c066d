# Assembles an app bundle around the launcher.
#   cmake -DAPP=<X.app> -DLAUNCHER=<Tessel> -DCFG=<launch configuration> -DJDK=<JDK home>
#         -DFRAMEWORKS=<libraries the launcher links> -DAPP_FILES=<jars and libraries>
#         [-DINFO_PLIST=<Info.plist>] [-DUPDATE_LIBRARY=<libtessel_update>] -P make_app.cmake
# Gives X.app/Contents/MacOS/<launcher> (a copy, so that the launcher finds the bundle from its
# own path), Contents/Frameworks, Contents/app with <launcher>.cfg and the app files, and
# Contents/runtime made by make_runtime.cmake; Contents/Info.plist, and the update library in
# Contents/app/lib with its run path reduced to the bundle's Frameworks alone.
foreach(variable APP LAUNCHER CFG JDK)
    if(NOT ${variable})
        message(FATAL_ERROR "make_app.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${APP}")
get_filename_component(name "${LAUNCHER}" NAME)
file(MAKE_DIRECTORY "${APP}/Contents/MacOS" "${APP}/Contents/Frameworks" "${APP}/Contents/app")
file(COPY_FILE "${LAUNCHER}" "${APP}/Contents/MacOS/${name}")
file(COPY_FILE "${CFG}" "${APP}/Contents/app/${name}.cfg")
foreach(file IN LISTS FRAMEWORKS)
    file(COPY "${file}" DESTINATION "${APP}/Contents/Frameworks")
endforeach()
foreach(file IN LISTS APP_FILES)
    file(COPY "${file}" DESTINATION "${APP}/Contents/app")
endforeach()

if(INFO_PLIST)
    file(COPY_FILE "${INFO_PLIST}" "${APP}/Contents/Info.plist")
endif()
if(UPDATE_LIBRARY)
    get_filename_component(update_name "${UPDATE_LIBRARY}" NAME)
    file(MAKE_DIRECTORY "${APP}/Contents/app/lib")
    file(COPY_FILE "${UPDATE_LIBRARY}" "${APP}/Contents/app/lib/${update_name}")
    # Only the bundle's own frameworks: the build tree's folders must not serve the bundle.
    file(RPATH_SET FILE "${APP}/Contents/app/lib/${update_name}" NEW_RPATH "$ORIGIN/../../Frameworks")
endif()

set(DEST "${APP}/Contents/runtime")
include("${CMAKE_CURRENT_LIST_DIR}/make_runtime.cmake")
