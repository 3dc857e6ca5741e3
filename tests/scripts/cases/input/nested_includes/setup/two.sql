DOS touch two
