-- os.exit ends the process at once with its code.
print("before")
os.exit(7)
print("after")
