# The headers' comments as Doxygen reads them, the headers left as they
# are: a block of // lines before a declaration documents it, a // after
# a member or an enumerator documents that one, the block that opens a
# header documents the header, a function declared right after another
# of its name without a comment of its own is an overload of it, a macro
# continued over lines goes through whole, and the library's inside stays
# out.
FNR == 1 { opening = 1; commented = 0; previous = ""; inside = 0; continued = 0 }
# The lines of a macro's body are no declarations: nothing goes in between.
continued {
    print
    continued = $0 ~ /\\$/
    next
}
/^#.*\\$/ {
    print
    continued = 1
    commented = 0
    previous = ""
    next
}
# The library's inside, defined where a public header needs it, stays out.
/^[a-z ]*detail::[A-Za-z_]+::/ { print "/// \\cond"; inside = 1 }
inside {
    print
    if ($0 ~ /}$/) { print "/// \\endcond"; inside = 0 }
    next
}
{
    line = $0
    if (opening) {
        if (line ~ /^\/\/( |$)/) {
            if (opening == 1) print "/** \\file */"
            opening = 2
            sub(/^\/\//, "///", line)
            print line
            next
        }
        opening = 0
    }
    if (line ~ /^[ \t]*\/\/( |$)/) {
        sub(/\/\//, "///", line)
        commented = 1
        print line
        next
    }
    name = ""
    if (match(line, /[A-Za-z_][A-Za-z_0-9]*\(/) && line !~ /^[ \t]*(return|if|for|while|switch)\b/ &&
        line ~ /^[ \t]*[A-Za-z_\[]/) {
        name = substr(line, RSTART, RLENGTH - 1)
        # A member defined outside its class is no overload of anything.
        if (substr(line, 1, RSTART) ~ /::/) name = ""
    }
    if (name != "" && !commented && name == previous) print "/// \\overload"
    # What the compiler writes needs no words of its own.
    if (!commented && line ~ /= default;/ && line ~ /operator==/) print "/// Member by member."
    if (!commented && line ~ /^[ \t]*[A-Za-z]+\(\) = default;/) print "/// Nothing yet."
    if (name != "") previous = name
    else if (line !~ /^[ \t]/ && line != "") previous = ""
    if (line ~ /[;,{][ \t]+\/\/ /) sub(/[ \t]+\/\/ /, "  ///< ", line)
    commented = 0
    print line
}
