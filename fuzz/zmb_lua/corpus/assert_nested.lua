assert(f(g(1), (2)))
print("x")
