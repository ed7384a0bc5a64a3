# Our own code builds warning-free; generated moc/uic/rcc code is left alone. CI makes every warning an error
# (KESTREL_WERROR); a user's build with a newer compiler or Qt only reports a new one.
function(kestrel_warnings target)
    # Clang's -Wpedantic counts Qt's own qCDebug(category) against us: the macro is variadic and takes no more.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${KESTREL_WERROR}>:-Werror>
                                             $<$<CXX_COMPILER_ID:Clang>:-Wno-gnu-zero-variadic-macro-arguments>)
endfunction()
