# The Debian packages, one for each install component, as Debian splits a library: the runtime
# (named for its SONAME), what building against it needs, the command-line tool with the model,
# and the Python module. Each carries its copyright file and changelog in its own doc folder.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Maintainer scripts 0755, the other control files 0644, as Debian's tools leave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# CPack puts the project's summary line before each package's own description unless the summary
# is CPack's default text: each package has a summary of its own here.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
# dpkg-shlibdeps names the Debian runtime packages the binaries really load. The library being
# packaged is found in the build, and its own package is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(libraryPackage libclassifier${PROJECT_VERSION_MAJOR})
set(sameLibrary "${libraryPackage} (= ${PROJECT_VERSION})")
set(summary "classify images with a pre-trained Caffe network")
set(about [[
libclassifier loads a Caffe network (a description in a .prototxt file and its
weights in a .caffemodel file) once per process and answers, for each image
file, the index of the best-scoring class, and on request every class's score.
OpenCV's dnn module reads the image and runs the network. The library keeps
OpenCV behind a C interface of its own, which hosts in any language can call.
]])

# The shlibs and symbols files: programs built against this library depend on a version of it
# at least as new as the one they were built with. The symbols are the exported interface.
file(CONFIGURE OUTPUT debian/shlibs
     CONTENT "libclassifier ${PROJECT_VERSION_MAJOR} ${libraryPackage} (>= ${PROJECT_VERSION})\n")
get_target_property(exportedNames classifier CLASSIFIER_EXPORTED_NAMES)
list(TRANSFORM exportedNames PREPEND " ")
list(TRANSFORM exportedNames APPEND "@Base ${PROJECT_VERSION}")
list(JOIN exportedNames "\n" symbolLines)
file(CONFIGURE OUTPUT debian/symbols CONTENT
     "libclassifier.so.${PROJECT_VERSION_MAJOR} ${libraryPackage} #MINVER#\n* Build-Depends-Package: libclassifier-dev\n${symbolLines}\n")
# The ldconfig trigger, as Debian wants it, in place of ldconfig calls in maintainer scripts.
file(CONFIGURE OUTPUT debian/triggers CONTENT "activate-noawait ldconfig\n")
configure_file(debian/libclassifier.lintian-overrides debian/${libraryPackage} COPYONLY)

# The changelog, compressed as Debian's tools compress it (-n: no name or time inside).
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
                OUTPUT_FILE ${changelog} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/changelog)

# debianPackage(COMPONENT PACKAGE SECTION "SUMMARY" "DESCRIPTION" [DEPENDS...]): the package of
# one install component. A component of install rules with no package named here would become a
# package without a description: each gets its line below.
function(debianPackage component package section summary description)
    string(TOUPPER ${component} key)
    list(JOIN ARGN ", " depends)
    set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section} PARENT_SCOPE)
    # CPack indents the lines and marks the empty one between paragraphs.
    set(CPACK_DEBIAN_${key}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${key}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
    install(FILES debian/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()

debianPackage(library ${libraryPackage} libs "${summary} - shared library" "${about}
This package holds the shared library.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols
    ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/${libraryPackage}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT library)

debianPackage(development libclassifier-dev libdevel "${summary} - development files" "${about}
This package holds the header classifier.h, whose comments are the manual of
the C interface, the library's link for the linker, and the CMake and
pkg-config files that find it." "${sameLibrary}")

debianPackage(classify classifier science "${summary} - command-line tool" "${about}
This package holds classify, which classifies files, folders and lists of
paths over several worker processes, scores the answers against true classes
and writes an HTML report of the run, with its default model, a digit network
trained on MNIST, and Slurm job scripts for runs over millions of images." "${sameLibrary}")

debianPackage(python python3-classifier python "${summary} - Python 3 module" "${about}
This package holds the Python 3 module classifier, which calls the library
through ctypes and loads the digit model of the package classifier when it is
given no model." "python3:any" "${sameLibrary}" "classifier (= ${PROJECT_VERSION})")

# The packages of Python modules remove the byte code Python leaves beside them.
foreach(pythonPackage python3-classifier classifier-trainer)
    configure_file(debian/python.prerm.in debian/${pythonPackage}/prerm @ONLY)
endforeach()
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/python3-classifier/prerm)
set(CPACK_DEBIAN_TRAINER_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/classifier-trainer/prerm)

debianPackage(trainer classifier-trainer science "${summary} - trainer of new models" "${about}
This package holds classifier-train, which trains a network for the classes of
a folder of class folders with PyTorch and writes it as the two Caffe files the
library loads, and the Python module classifier.export, which writes a PyTorch
network as such files." "python3:any" "python3-torch" "python3-numpy"
    "python3-classifier (= ${PROJECT_VERSION})")
