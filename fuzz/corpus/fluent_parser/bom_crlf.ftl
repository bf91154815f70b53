bom = text
crlf = line one
    line two
