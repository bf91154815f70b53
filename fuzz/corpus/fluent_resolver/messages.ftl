# A comment that belongs to the message below.
hello = Hello, { $name }!
    .title = Greeting
-brand = Zumbel
    .gender = neuter
about = About { -brand }.
multiline =
    First line
      indented line
    { "literal {" } and { 3.14 }
