-brand = Zumbel
    .short = Zu
a = { b } and { -brand.short }
b = { a }
c = { c.attr }
    .attr = { c }
d = { $n ->
    [one] { -brand }
    [few] { d.more }
   *[other] { NUMBER($n) } { FOO() }
  }
    .more = { $name } { e }
e = { -brand(case: $n) } { -missing } { missing.attr }
