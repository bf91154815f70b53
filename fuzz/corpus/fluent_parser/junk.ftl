good = ok
bad entry here
  = missing id
-term =
{ unclosed
last = { $x
