## Group comment
### Resource comment
points = { $count ->
    [0] no points
    [one] one point
   *[other] { NUMBER($count, minimumFractionDigits: 1) } points
}
unicode = { "\u00e9\U01F600\\\"" }
term-args = { -brand(case: "genitive") }
