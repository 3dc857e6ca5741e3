@sub
