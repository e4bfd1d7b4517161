# Manual pages: rankelle(1) is written by hand (docs/man); those of
# rankelle-capture and rankelle-export are made at build time from their
# --help and --version by help2man, so that they never drift from the
# programs. All are installed gzipped, as Debian keeps them.
find_program(RANKELLE_HELP2MAN help2man)
find_program(RANKELLE_GZIP gzip)
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages)

if(RANKELLE_GZIP)
    set(VERSION ${PROJECT_VERSION})
    configure_file(docs/man/rankelle.1 ${man_dir}/rankelle.1 @ONLY)
    add_custom_command(OUTPUT ${man_dir}/rankelle.1.gz
        COMMAND ${RANKELLE_GZIP} -9n -c ${man_dir}/rankelle.1 > ${man_dir}/rankelle.1.gz
        DEPENDS ${man_dir}/rankelle.1
        VERBATIM)
    if(TARGET rankelle)
        list(APPEND man_pages ${man_dir}/rankelle.1.gz)
    endif()
endif()

# help2man PROGRAM "what it does"
function(rankelle_generated_man_page program name)
    set(page ${man_dir}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${RANKELLE_HELP2MAN} --no-info --section=1 --name=${name}
                --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
                --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${RANKELLE_GZIP} -9nf ${page}
        DEPENDS ${program} ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
        VERBATIM)
    set(man_pages ${man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

if(RANKELLE_HELP2MAN AND RANKELLE_GZIP)
    rankelle_generated_man_page(rankelle-capture "capture the day's stock rankings once")
    rankelle_generated_man_page(rankelle-export "bring the captures of a folder into SQLite or CSV")
else()
    message(STATUS "help2man or gzip not found: the manual pages of rankelle-capture and "
                   "rankelle-export are not made")
endif()

if(man_pages)
    add_custom_target(rankelle_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
